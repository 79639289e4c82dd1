// What the application takes for an ISBN: cleaning, validity, and the ISBN-13 form.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "utils/isbn_validator.h"

namespace {

// Feeds a table of raw inputs to IsbnValidator and compares its verdict and its ISBN-13 form. One
// IsbnCase is one row, run as a test of its own; in these rows an invalid input has no ISBN-13
// form and a valid one always has. The inputs go in uncleaned, so both calls must cope with
// separators themselves, while the last test checks the cleaning step alone.
struct IsbnCase {
    const char* name;
    QString input;
    bool valid;
    std::optional<QString> isbn13;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// IsbnCase. Failures then show the row's name instead of its raw bytes.
void PrintTo(const IsbnCase& c, std::ostream* os) { *os << c.name; }

class IsbnValidatorCases : public ::testing::TestWithParam<IsbnCase> {};

TEST_P(IsbnValidatorCases, ValidityAndIsbn13Form) {
    const IsbnCase& c = GetParam();
    EXPECT_EQ(IsbnValidator::isValid(c.input), c.valid);
    EXPECT_EQ(IsbnValidator::toIsbn13(c.input), c.isbn13);
}

// With weights 1 and 3 in turn the first twelve digits add up to 93, so the check digit is 7. The
// ISBN-10 row 0-306-40615-2 leads here too: its own check digit 2 is dropped, 978 goes in front
// and a new one is computed.
const QString kIsbn13 = QStringLiteral("9780306406157");

// The last argument turns row names into test names, so they must be unique and made of letters
// and digits. Some rows isolate one rule: 9770306406158 has a correct check digit (92 + 8 = 100)
// and fails by its prefix alone, and the full-width digits spell the valid number above.
INSTANTIATE_TEST_SUITE_P(
    IsbnValidator, IsbnValidatorCases,
    ::testing::Values(
        IsbnCase{"Empty", "", false, std::nullopt},
        IsbnCase{"OnlySpaces", "   ", false, std::nullopt},
        IsbnCase{"Isbn13WithHyphens", "978-0-306-40615-7", true, kIsbn13},
        IsbnCase{"Isbn13WithSpacesKeepsDigitsOnly", "978 0 306 40615 7", true, kIsbn13},
        IsbnCase{"Isbn13Plain", "9780306406157", true, kIsbn13},
        IsbnCase{"Isbn13WithUnicodeSpaces", QStringLiteral("978\u00A00306\u200340615\u30007"), true, kIsbn13},
        IsbnCase{"Isbn13Prefix979", "979-10-90636-07-1", true, QStringLiteral("9791090636071")},
        IsbnCase{"Isbn13WrongCheckDigit", "9780306406158", false, std::nullopt},
        IsbnCase{"Isbn13PrefixOtherThan978Or979", "9770306406158", false, std::nullopt},
        IsbnCase{"Isbn13WithX", "978030640615X", false, std::nullopt},
        IsbnCase{"Isbn10ToIsbn13DropsItsCheck", "0-306-40615-2", true, kIsbn13},
        IsbnCase{"Isbn10LowerCaseX", "080442957x", true, QStringLiteral("9780804429573")},
        IsbnCase{"Isbn10LowerCaseXWithHyphens", "0-8044-2957-x", true, QStringLiteral("9780804429573")},
        IsbnCase{"Isbn10WrongCheck", "0306406153", false, std::nullopt},
        IsbnCase{"Isbn10XNotLast", "0804X29573", false, std::nullopt},
        IsbnCase{"ElevenCharacters", "97803064061", false, std::nullopt},
        IsbnCase{"TwelveCharacters", "978-030640615", false, std::nullopt},
        IsbnCase{"NonAsciiDigits", QStringLiteral("\uFF19\uFF17\uFF18\uFF10\uFF13\uFF10\uFF16\uFF14\uFF10\uFF16\uFF11\uFF15\uFF17"),
                 false, std::nullopt},
        IsbnCase{"LettersInside", "978-0-306-4O615-7", false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Cleaning does not judge: letters, the colon and the case of "x" survive, so "ISBN: 978-x"
// becomes "ISBN:978x".
TEST(IsbnValidatorClean, RemovesOnlyWhiteSpaceAndHyphens) {
    const struct {
        QString input;
        QString cleaned;
    } cases[] = {
        {"0-8044-2957-x", "080442957x"},
        {QStringLiteral("a b\tc\u00A0-d\n"), "abcd"},
        {"ISBN: 978-x", "ISBN:978x"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(IsbnValidator::clean(c.input), c.cleaned) << c.input.toStdString();
}

}  // namespace
