#include "platform/MessageArguments.h"

namespace orvant {

GVariant* messageArguments(const std::vector<std::string>& args) {
    std::vector<const char*> strv;
    strv.reserve(args.size());
    for (const auto& a : args)
        strv.push_back(a.c_str());
    return g_variant_new_strv(strv.data(), static_cast<gssize>(strv.size()));
}

std::vector<std::string> messageArguments(GVariant* params) {
    std::vector<std::string> args;
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize n = 0;
        const gchar** strv = g_variant_get_strv(params, &n);
        for (gsize i = 0; i < n; ++i)
            args.emplace_back(strv[i]);
        g_free(strv);
    }
    return args;
}

} // namespace orvant
