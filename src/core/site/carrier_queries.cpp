/*
 * Builds the two query tables handed to read_fields, each on its first call and then kept for the
 * life of the program. A query's position is also the position of its answer, so both tables must
 * stay in step with the header's enums.
 */
#include "site/carrier_queries.hpp"

#include <string>

namespace quellvar {

namespace wd = webdriver;

namespace {

// With "col1" and "Email:" this gives
// //ul[@class='col1']//li[label[contains(text(),'Email:')]]/span. A single quote in either
// argument would end the XPath literal early.
std::string registration_xpath(const char* column, const char* label) {
    return std::string("//ul[@class='") + column + "']//li[label[contains(text(),'" + label +
           "')]]/span";
}

}  // namespace

const std::vector<FieldQuery>& snapshot_queries() {
    static const std::vector<FieldQuery> queries = [] {
        auto cell = [](const char* label) {
            return FieldQuery{wd::By::xpath(std::string("//th[contains(., '") + label +
                                            "')]/following-sibling::td[1]")};
        };
        // The order here must be that of SnapshotValue, as nothing else ties an entry to its name.
        return std::vector<FieldQuery>{
            {wd::By::xpath("//th[contains(., 'USDOT Status:')]/following-sibling::td")},
            cell("Operating Authority Status:"),
            cell("Entity Type:"),
            cell("MCS-150 Form Date:"),
            {wd::By::xpath("//b[contains(text(), 'Other Information for this Carrier')]"),
             FieldTake::Element},
            {wd::By::link_text("SMS Results"), FieldTake::Element},
        };
    }();
    return queries;
}

const std::vector<FieldQuery>& registration_queries() {
    static const std::vector<FieldQuery> queries = [] {
        // Every slot starts as a placeholder and is set by index below; a new enumerator needs its
        // own assignment.
        std::vector<FieldQuery> q(REGISTRATION_VALUES, FieldQuery{wd::By::xpath("")});
        q[LEGAL_NAME].by = wd::By::xpath(registration_xpath("col1", "Legal Name:"));
        q[TELEPHONE].by = wd::By::xpath(registration_xpath("col1", "Telephone:"));
        q[EMAIL].by = wd::By::xpath(registration_xpath("col1", "Email:"));
        q[ADDRESS].by = wd::By::xpath(registration_xpath("col1", "Address:"));
        q[US_DOT].by = wd::By::xpath(registration_xpath("col1", "U.S. DOT#:"));
        // FIRST_COL2_FIELD is 5, so i = 1 fills slot 6 with the label "VMT Year:".
        for (std::size_t i = 0; i < std::size(COL2_FIELDS); ++i) {
            q[FIRST_COL2_FIELD + i].by = wd::By::xpath(
                registration_xpath("col2", (std::string(COL2_FIELDS[i]) + ":").c_str()));
        }
        // Keeps the default Text take, so only the first checked item is read, unlike CARGO, which
        // lists them all.
        q[OPERATION].by = wd::By::xpath("//ul[@class='opClass']//li[contains(@class,'checked')]");
        q[VEHICLE_TABLE] = {wd::By::xpath("//table[contains(., 'Vehicle Type')]"), FieldTake::Rows,
                            wd::By::class_name("vehType").value};
        q[CARGO] = {wd::By::xpath("//ul[@class='cargo']//li[contains(@class, 'checked')]"),
                    FieldTake::Texts};
        return q;
    }();
    return queries;
}

}  // namespace quellvar
