/*
 * Checks that the product table has unique ids and names and is searched by exact id, then that
 * the catalogue given to the page agrees with that table and names commands that exist. The
 * catalogue is fetched both directly and through its command, and both must give the same JSON.
 */
#include "products/products.h"
#include "support/answers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zrt::testing {
namespace {

TEST(Products, IdsAndNamesAreUniqueAndFoundByExactId) {
    std::set<std::string_view> ids, names;
    for (const auto* product : products::all()) {
        SCOPED_TRACE(std::string(product->id));
        // insert reports false when the value is already in the set, so a duplicate fails on the
        // product that repeats it.
        EXPECT_TRUE(ids.insert(product->id).second);
        EXPECT_TRUE(names.insert(product->name).second);
        EXPECT_EQ(products::find(product->id), product);
    }
    // The lookup is case-sensitive: "datamosh" is an id, "Datamosh" is not.
    EXPECT_EQ(products::find("Datamosh"), nullptr);
    EXPECT_EQ(products::find(""), nullptr);
}

TEST(Products, ThePageReadsTheProductsWhoseLocalVersionACommandAnswers) {
    auto catalogue = products::page_catalogue();
    ASSERT_TRUE(catalogue.is_array());
    std::vector<std::string> ids;
    for (const auto& entry : catalogue) {
        ids.push_back(entry.at("id").get<std::string>());
        const auto* product = products::find(ids.back());
        // ASSERT, since the label check below dereferences the product.
        ASSERT_NE(product, nullptr) << ids.back();
        EXPECT_EQ(entry.at("label"), product->label);
        EXPECT_NE(main::find_command(entry.at("state_command").get<std::string>()), nullptr) << ids.back();
        EXPECT_FALSE(entry.at("version_field").get<std::string>().empty());
    }
    auto answered = call("product_catalogue");
    ASSERT_TRUE(answered.ok()) << answered.error();
    EXPECT_EQ(*answered, catalogue) << "the update pop-up reads it through its command";
    // The editor has no version on this computer to compare yet.
    EXPECT_EQ(ids, (std::vector<std::string>{"relayo", "datamosh", "zyrncamera", "zyrnshift", "zyrnblob", "rastrel",
                                             "decupador", "stabilizer"}));
}

}  // namespace
}  // namespace zrt::testing
