#include "platform/MessageArguments.h"

#include "core/GLibHandle.h"

namespace orvant {

GVariant* messageArguments(const std::vector<std::string>& args) {
    // A GVariant string must be UTF-8, and GLib gives no variant at all for one that is not;
    // file names and command lines may hold any bytes, so those are mended here, for all.
    std::vector<std::string> mended;
    mended.reserve(args.size()); // no reallocation: strv points into it
    std::vector<const char*> strv;
    strv.reserve(args.size());
    for (const auto& a : args) {
        if (g_utf8_validate(a.c_str(), -1, nullptr)) {
            strv.push_back(a.c_str());
            continue;
        }
        GText valid(g_utf8_make_valid(a.c_str(), -1));
        mended.emplace_back(valid.get());
        strv.push_back(mended.back().c_str());
    }
    return g_variant_new_strv(strv.data(), static_cast<gssize>(strv.size()));
}

std::vector<std::string> messageArguments(GVariant* params) {
    std::vector<std::string> args;
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize n = 0;
        // The strings belong to the variant; only the array is ours.
        Handle<const gchar**, g_free> strv(g_variant_get_strv(params, &n));
        for (gsize i = 0; i < n; ++i)
            args.emplace_back(strv.get()[i]);
    }
    return args;
}

} // namespace orvant
