#pragma once

#include <glib-object.h>
#include <glib.h>

#include <utility>

namespace orvant {

// Owns a GLib pointer and frees it with Free when it goes, so no path can forget the
// g_free/g_strfreev/g_error_free. out() hands the place to a function that fills it
// (`GError**`, `gchar**`), after freeing what was held.
template <typename T, auto Free> class Handle {
public:
    Handle() = default;
    explicit Handle(T value) : value_(value) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.value_, nullptr));
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    T get() const { return value_; }
    explicit operator bool() const { return value_ != nullptr; }
    T release() { return std::exchange(value_, nullptr); }
    void reset(T value = nullptr) {
        if (T old = std::exchange(value_, value))
            Free(old);
    }
    T* out() {
        reset();
        return &value_;
    }

private:
    T value_ = nullptr;
};

// Holds one reference of a reference-counted GLib object: adopt() takes over a reference the
// caller was given ("transfer full"), share() adds one of its own ("transfer none").
template <typename T, auto Ref, auto Unref> class RefPtr {
public:
    RefPtr() = default;
    static RefPtr adopt(T* object) {
        RefPtr held;
        held.object_ = object;
        return held;
    }
    static RefPtr share(T* object) {
        if (object)
            Ref(object);
        return adopt(object);
    }
    ~RefPtr() { reset(); }
    RefPtr(const RefPtr& other) : object_(other.object_) {
        if (object_)
            Ref(object_);
    }
    RefPtr(RefPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    RefPtr& operator=(RefPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    T* release() { return std::exchange(object_, nullptr); }
    void reset() {
        if (T* old = std::exchange(object_, nullptr))
            Unref(old);
    }

private:
    T* object_ = nullptr;
};

template <typename T> using GObjectRef = RefPtr<T, g_object_ref, g_object_unref>;
using GText = Handle<gchar*, g_free>;
using GTextList = Handle<gchar**, g_strfreev>;
using GErrorHandle = Handle<GError*, g_error_free>;
using GBytesRef = RefPtr<GBytes, g_bytes_ref, g_bytes_unref>;

} // namespace orvant
