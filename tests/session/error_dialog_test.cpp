// The error dialog's caption and text for each error number, as the window and podctl show them.

#include "session/error_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Cuts the text at each "\n\n" and moves on past both characters. What follows the last separator
// is added too, so an empty text gives one empty part, and a text ending in "\n\n" gives an empty
// last part, which raises the count the callers check.
std::vector<std::string> Paragraphs(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find("\n\n", from)) != std::string::npos; from = at + 2)
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

TEST(ErrorDialog, ConnectionAndDeviceTextsFor5001To5005AndNoneElse) {
    struct Case {
        int number;
        const char* caption;  // nullptr: no dialog
        const char* firstParagraph;
    };
    const char* const kConnection = "Une erreur de connexion est survenue. Merci de vérifier que :";
    const char* const kDevice = "Une erreur est survenue.";
    // 5000 and 5006 sit just outside the range at either end; 0 and -5003 show that an absent
    // error or a reversed sign finds no dialog.
    const Case cases[] = {
        {5000, nullptr, nullptr},
        {5001, "Gestionnaire Vorbix Erreur: 5001", kConnection},
        {5002, "Gestionnaire Vorbix Erreur: 5002", kConnection},
        {5003, "Gestionnaire Vorbix Erreur: 5003", kDevice},
        {5004, "Gestionnaire Vorbix Erreur: 5004", kDevice},
        {5005, "Gestionnaire Vorbix Erreur: 5005", kDevice},
        {5006, nullptr, nullptr},
        {0, nullptr, nullptr},
        {-5003, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<workflow::TErrorDialog> dialog = workflow::ErrorDialogFor(c.number);
        if (c.caption == nullptr) {
            EXPECT_FALSE(dialog.has_value()) << c.number;
            continue;
        }
        // An assertion, not an expectation, because the lines below dereference the optional.
        ASSERT_TRUE(dialog.has_value()) << c.number;
        EXPECT_EQ(dialog->Caption, c.caption);
        // Five parts as paragraphs: two line breaks between them, never more, none at the end.
        const std::vector<std::string> parts = Paragraphs(dialog->Text);
        ASSERT_EQ(parts.size(), 5u) << dialog->Text;
        EXPECT_EQ(parts.front(), c.firstParagraph);
        // The count of parts misses a third line break: "a\n\n\nb" still splits in two, as "a" and
        // "\nb". Hence this check on the whole text.
        EXPECT_THAT(dialog->Text, Not(HasSubstr("\n\n\n")));
        EXPECT_THAT(parts.back(), EndsWith("en mentionnant le numéro de l'erreur"));
        EXPECT_THAT(parts.back(), HasSubstr("https://www.nelo.example/contact/contact.asp"));
    }
}

// The three numbered checks or tips stand between the opening and the closing paragraph.
TEST(ErrorDialog, NumberedParagraphsInOrder) {
    struct Case {
        int number;
        const char* closingStart;
    };
    // One number from each group of texts is enough: 5001 has the connection text, 5004 the device
    // text, and the closing paragraphs of the two begin differently.
    for (const Case& c : {Case{5001, "Ensuite, essayez"}, Case{5004, "Pour plus d'informations"}}) {
        const std::vector<std::string> parts = Paragraphs(workflow::ErrorDialogFor(c.number)->Text);
        ASSERT_EQ(parts.size(), 5u);
        EXPECT_THAT(parts[1], StartsWith("(1)")) << c.number;
        EXPECT_THAT(parts[2], StartsWith("(2)")) << c.number;
        EXPECT_THAT(parts[3], StartsWith("(3)")) << c.number;
        EXPECT_THAT(parts[4], StartsWith(c.closingStart)) << c.number;
    }
}

}  // namespace
