/*
 * Table tests for the text rules applied to a carrier: the casing of legal names, the state code
 * taken from an address, and the two general casing helpers. The tables pair an input with its
 * exact output, and inputs that differ by a character or two mark where a rule stops. The last
 * test pins the lookup sets, whose exact members explain several results in the first two tables.
 */
#include "site/carrier_text.hpp"

#include <gtest/gtest.h>

namespace quellvar {
namespace {

struct Case {
    std::string input;
    std::string expected;
};

TEST(NormalizeLegalName, Table) {
    // Words stay in capitals by exact table match, full stops included: "INC." is kept, while
    // "LLC." and "L.L.C" do not match and become "Llc." and "L.l.c". A comma after the word does
    // not spoil the match, as "CORP.," shows. "N/A" yields an empty name only as the whole
    // untrimmed text; with blanks around it or in lower case it is cased like a word.
    const std::vector<Case> cases = {
        {"ACME TRUCKING LLC", "Acme Trucking LLC"},
        {"acme trucking, inc.", "Acme Trucking, INC."},
        {"J & B TRANSPORT L.L.C.", "J & B Transport L.L.C."},
        {"  SMITH   BROS CO  ", "Smith Bros CO"},
        {"O'BRIEN HAULING (USA)", "O'brien Hauling (USA)"},
        {"MCDONALD'S FREIGHT", "Mcdonald's Freight"},
        {"A.B.C. LOGISTICS", "A.b.c. Logistics"},
        {"3RD GEN CARRIERS", "3rd Gen Carriers"},
        {"(ACME) INC", "(acme) INC"},
        {"ACME, LLC.", "Acme, Llc."},
        {"ACME L.L.C", "Acme L.l.c"},
        {"SMITH D/B/A JONES HAULING", "Smith D/B/A Jones Hauling"},
        {"ACME T/A ROADRUNNER", "Acme T/A Roadrunner"},
        {"LLC-ONE", "Llc-one"},
        {"US 1 EXPRESS", "US 1 Express"},
        {"ACME CORP.", "Acme CORP."},
        {"ACME CORP.,", "Acme CORP.,"},
        {"ACME LLC.", "Acme Llc."},
        {"", ""},
        {"N/A", ""},
        {" N/A ", "N/a"},
        {"n/a", "N/a"},
        {"ACME\tTRUCKING\nLLC", "Acme Trucking LLC"},
        {"ACME\r\n  TRUCKING", "Acme Trucking"},
        {"   ", ""},
        {"123 & -", "123 & -"},
        {"co. p.c. l.p. ltd. pllc p.l.l.c. llp l.l.p. pc lp ltd dba ta usa",
         "CO. P.C. L.P. LTD. PLLC P.L.L.C. LLP L.L.P. PC LP LTD DBA TA USA"},
        // Unicode sense: a no-break space and an ideographic space split
        // words, the sharp s upper-cases to SS inside a kept word, and a
        // title-case digraph leads a capitalised word.
        {"ACME\xC2\xA0TRUCKING\xE3\x80\x80LLC", "Acme Trucking LLC"},
        {"STRA\xC3\x9F"
         "E INC\xC3\x9F",
         "Stra\xC3\x9F"
         "e INCSS"},
        {"\xC7\x86"
         "EMAL TRANSPORT",
         "\xC7\x85"
         "emal Transport"},
        {"\xC3\x89LAN EXPRESS", "\xC3\x89lan Express"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(normalize_legal_name(input), expected) << "input: [" << input << "]";
    }
    EXPECT_EQ(normalize_legal_name(std::nullopt), "");
}

TEST(StateCodeFromAddress, Table) {
    // The first two-letter code followed by five digits decides: in "SUITE AB 12345 DALLAS TX
    // 75201" that is AB, no state, and TX is not tried. A sixth digit does no harm, so 752011
    // passes. "TX 75201" is 8 bytes: starting at ADDRESS_SCAN_BYTES - 8 it ends exactly at the
    // limit, and one byte later its last digit is lost.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"123 MAIN ST DALLAS, TX 75201", "TX"},
        {"DALLAS,TX 75201-1234", "TX"},
        {"DALLAS, TX 752011", "TX"},
        {"WASHINGTON, DC 20001", "DC"},
        {"DENVER CO 80202", "CO"},
        {"TX 75201", "TX"},
        {"SAN JUAN, PR 00901", std::nullopt},
        {"APO AE 09012", std::nullopt},
        {"SUITE AB 12345 DALLAS TX 75201", std::nullopt},
        {"dallas, tx 75201", std::nullopt},
        {"DALLAS, TX 7520", std::nullopt},
        {"DALLAS TX75201", std::nullopt},
        {"DALLAS XTX 75201", std::nullopt},
        {"DALLAS_TX 75201", std::nullopt},
        {"", std::nullopt},
        {"N/A", std::nullopt},
        // Unicode sense: a no-break space is white space, a letter of another
        // script before the code is no word boundary, Arabic-Indic digits are
        // decimal digits.
        {"DALLAS, TX\xC2\xA0"
         "75201",
         "TX"},
        {"DALLAS \xC3\xA9TX 75201", std::nullopt},
        {"DALLAS, TX \xD9\xA7\xD9\xA5\xD9\xA2\xD9\xA0\xD9\xA1", "TX"},
        // A page may hold an address of any length: only its start is
        // looked at, cut at a character.
        {"DALLAS, TX 75201 " + std::string(1 << 20, 'X'), "TX"},
        {std::string(ADDRESS_SCAN_BYTES - 8, ' ') + "TX 75201", "TX"},
        {std::string(ADDRESS_SCAN_BYTES - 7, ' ') + "TX 75201", std::nullopt},
        {std::string(ADDRESS_SCAN_BYTES - 1, ' ') + "\xC3\xA9" + "TX 75201", std::nullopt},
        {std::string(1 << 20, ' ') + "TX 75201", std::nullopt},
    };
    for (const auto& [address, expected] : cases) {
        // The message shows only the first 80 bytes, as some addresses here run past a megabyte.
        EXPECT_EQ(state_code_from_address(address), expected)
            << "address: [" << address.substr(0, 80) << "]";
    }
}

TEST(CasingRules, Table) {
    // Only the first character of the text is raised, letter or not: in "(ACME)" that is the
    // bracket, so all the letters go lower.
    const std::vector<Case> capitalise = {
        {"mCdONALD", "Mcdonald"},
        {"(ACME)", "(acme)"},
        {"J.B.", "J.b."},
        {"", ""},
        {"3RD", "3rd"},
        {"\xC3\x9F"
         "A",
         "Ss"
         "a"},
        {"\xC7\x84"
         "A",
         "\xC7\x85"
         "a"},
    };
    for (const auto& [input, expected] : capitalise) {
        EXPECT_EQ(capitalize(input), expected) << "capitalize: [" << input << "]";
    }
    // Here a letter is raised after a digit, apostrophe or hyphen too, so "3RD" becomes "3Rd",
    // where capitalize gives "3rd".
    const std::vector<Case> title = {
        {"JOHN O'BRIEN", "John O'Brien"},
        {"MARY-ANN SMITH", "Mary-Ann Smith"},
        {"JOHN SMITH 3RD", "John Smith 3Rd"},
        {"van der berg", "Van Der Berg"},
        {"", ""},
        {"\xC3\x9F"
         "OLL",
         "Ssoll"},
        {"\xC7\x86"
         "EMAL \xC7\x84"
         "O",
         "\xC7\x85"
         "emal \xC7\x85"
         "o"},
        {"J\xC3\x96RG M\xC3\x9CLLER", "J\xC3\xB6rg M\xC3\xBCller"},
    };
    for (const auto& [input, expected] : title) {
        EXPECT_EQ(title_case(input), expected) << "title_case: [" << input << "]";
    }
}

TEST(CarrierTextTables, HoldExactlyTheListedMembers) {
    EXPECT_EQ(US_STATES.size(), 51u);
    for (const char* code : {"DC", "TX", "WY", "CO"}) EXPECT_TRUE(US_STATES.contains(code));
    // Territory and military codes stay out, which is why the address test gives no state for PR
    // and AE.
    for (const char* code : {"PR", "GU", "AA", "AE", "AP", "tx"})
        EXPECT_FALSE(US_STATES.contains(code));
    EXPECT_EQ(LEGAL_ABBREVIATIONS.size(), 22u);
    for (const char* word : {"LLC.", "CORP.,", "L.L.C", "DB.A", "llc"}) {
        EXPECT_FALSE(LEGAL_ABBREVIATIONS.contains(word)) << word;
    }
}

}  // namespace
}  // namespace quellvar
