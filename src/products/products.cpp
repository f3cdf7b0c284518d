#include "products/products.h"

namespace zrt::products {

namespace {

constexpr const Product* products[] = {&relayo,   &datamosh,  &zyrncamera, &zyrnshift, &zyrnblob,
                                       &rastrel,  &decupador, &stabilizer, &zyrncut};

}  // namespace

std::span<const Product* const> all() { return products; }

const Product* find(std::string_view id) {
    for (const auto* product : products)
        if (product->id == id) return product;
    return nullptr;
}

const Product* find_by_name(std::string_view name) {
    for (const auto* product : products)
        if (product->name == name) return product;
    return nullptr;
}

Json page_catalogue() {
    Json list = Json::array();
    for (const auto* product : products) {
        if (product->state_command.empty()) continue;
        list.push_back({{"id", product->id},
                        {"label", product->label},
                        {"state_command", product->state_command},
                        {"version_field", product->version_field}});
    }
    return list;
}

}  // namespace zrt::products
