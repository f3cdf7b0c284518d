/*
 * Looks products up in the fixed catalogue by linear search and builds the page's list from it;
 * returned pointers refer to constants and stay valid.
 */
#include "products/products.h"

namespace zrt::products {

const Product* find(std::string_view id) {
    for (const auto* product : catalogue)
        if (product->id == id) return product;
    return nullptr;
}

const Product* find_by_name(std::string_view name) {
    for (const auto* product : catalogue)
        if (product->name == name) return product;
    return nullptr;
}

std::string state_command(const Product& product) {
    // "dm" gives "dm_state"; relayo has no prefix and names "get_state" itself.
    if (!product.state_command.empty()) return std::string(product.state_command);
    return std::string(product.command_prefix) + "_state";
}

Json page_catalogue() {
    Json list = Json::array();
    for (const auto* product : catalogue) {
        // Leaves out zyrncut, which names no version field.
        if (product->version_field.empty()) continue;
        list.push_back({{"id", product->id},
                        {"label", product->label},
                        {"state_command", state_command(*product)},
                        {"version_field", product->version_field}});
    }
    return list;
}

}  // namespace zrt::products
