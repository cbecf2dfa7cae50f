#include "velkarin/protocol/mirror_calls.hpp"

#include "message_variants.hpp"
#include "velkarin/protocol/forms.hpp"

namespace velkarin::protocol {

namespace {

Schema paths(size_t max) {
    return arrayOf(mirrorPathForm()).min(1).max(static_cast<double>(max));
}

}  // namespace

std::vector<Variant> mirrorCallVariants() {
    const auto root = Member{"root", mirrorPathForm()};
    return {
        {"mirror_vaults", object({})},
        {"mirror_list", object({root, {"attachments", boolean().optional()}})},
        {"mirror_read", object({root, {"paths", paths(MIRROR_BATCH)}})},
        {"mirror_write",
         object(
             {root,
              {"files", arrayOf(object({{"path", mirrorPathForm()},
                                        {"content", text().max(static_cast<double>(MIRROR_MAX_FILE_BYTES))}}))
                            .min(1)
                            .max(static_cast<double>(MIRROR_BATCH))}})},
        {"mirror_delete", object({root, {"paths", paths(MIRROR_BATCH)}})},
        {"mirror_read_bin", object({root, {"paths", paths(MIRROR_BIN_BATCH)}})},
        {"mirror_write_bin",
         object({root,
                 {"files", arrayOf(object({{"path", mirrorPathForm()},
                                           {"base64", base64Form(static_cast<double>(MIRROR_BIN_BASE64))}}))
                               .min(1)
                               .max(static_cast<double>(MIRROR_BIN_BATCH))}})},
    };
}

Schema mirrorCallSchema() {
    static const Schema schema = unionOn("op", mirrorCallVariants());
    return schema;
}

Checked validateMirrorCall(json::value call) {
    return mirrorCallSchema().validate(std::move(call));
}

}  // namespace velkarin::protocol
