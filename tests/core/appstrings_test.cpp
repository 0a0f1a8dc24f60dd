/*
 * Pins down the message catalogue: a selection of texts must match character for character, and
 * the whole range of ids must give sound, non-empty UTF-8. The tests reach the catalogue through
 * Text() alone, casting integers to Id to walk it from 0 up to Count and to step just outside it
 * at both ends. The last test ties two texts together, because both name the maker and both must
 * stop at an open version label.
 */
#include "core/appstrings.h"

#include <gtest/gtest.h>

#include <QString>
#include <stdexcept>
#include <string>

namespace {

using appstrings::Id;
using appstrings::Text;

// Valid UTF-8 survives a decode and re-encode unchanged and decodes to no replacement character.
bool IsValidUtf8(const std::string& text) {
    // The explicit length keeps a NUL inside the text from ending the decode early. Bytes that are
    // not UTF-8 become U+FFFD here: a lone 0xE9, which is é in Latin-1, would be caught that way.
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return !decoded.contains(QChar::ReplacementCharacter) && decoded.toUtf8().toStdString() == text;
}

TEST(AppStrings, TextsKeepTheirExactForm) {
    struct Case {
        Id id;
        const char* expected;
    };
    // The texts most easily "corrected" by accident: misspellings kept on purpose, blanks before
    // French punctuation, tabs, line feeds and the double blank.
    const Case cases[] = {
        {appstrings::SMsgErrorTipCable, "(3)\tEssayez d'utilisez un autre câble USB.\n\n"},
        {appstrings::SMsgErrorTipReplug,
         "(1)\tEssayez de déconnecter puis de reconnecter votre Vorbix.\n\n"},
        {appstrings::SMsgErrorTipPort,
         "(2)\tEssayez de brancher le câble sur un autre port USB de votre ordinateur.\n\n"},
        {appstrings::SMsgConnErrorCheck3,
         "(3) Si vous utilisez votre ordinateur professionnel, vérifiez que votre service IT "
         "autorise les connexions.\n\n"},
        {appstrings::SMsgConnErrorIntro,
         "Une erreur de connexion est survenue. Merci de vérifier que :\n\n"},
        {appstrings::SMsgCheckDateTime,
         "Assurez-vous que la date et l'heure sont correctement réglés.\n\nPour les modifier, "
         "utilisez le Panneau de Configuration."},
        {appstrings::SMsgPairingError,
         "Erreur d'appariement. Vérifiez votre pseudo et nom d'utilisateur."},
        {appstrings::SMsgSerialNumberLabel, "Numéro de série :"},
        {appstrings::SMsgConfirmResetFlags, "Voulez-vous remettre à zéro les indicateurs ?"},
        {appstrings::SLinkForgotPassword, "mot de passe oublié ?"},
        {appstrings::SMsgWelcomeText,
         "Déconnectez et reconnectez le Vorbix.\nPour de l'aide, cliquez (bouton droit) sur "
         "l'icône en bas."},
        {appstrings::SMsgErrorContactHint,
         "Pour plus d'informations, contactez-nous sur "
         "https://www.nelo.example/contact/contact.asp en mentionnant le numéro de l'erreur"},
        {appstrings::SMsgConnErrorThen,
         "Ensuite, essayez de déconnecter puis de reconnecter votre Vorbix.  Pour plus "
         "d'informations, contactez-nous sur https://www.nelo.example/contact/contact.asp en "
         "mentionnant le numéro de l'erreur"},
        {appstrings::SMsgDoNotDisconnectStep1, "Ne pas déconnecter le câble - Etape 1/2"},
        {appstrings::SMsgDoNotDisconnectStep2, "Ne pas déconnecter le câble - Etape 2/2"},
        {appstrings::SMsgReadyToUpload, "Prêt à envoyer"},
        {appstrings::SMsgConnectionTestOk, "Connexion à Quotidia réussie."},
        {appstrings::SMsgInProgress, "En cours..."},
        {appstrings::SMenuAbout, "A propos"},
        {appstrings::SAppTitle, "Gestionnaire Vorbix"},
        {appstrings::SAppFolderName, "Pod Manager"},
    };
    // The id goes into the failure message as a number, which finds the entry even when two texts
    // look alike in print.
    for (const Case& c : cases) {
        EXPECT_EQ(Text(c.id), c.expected) << "id " << static_cast<int>(c.id);
    }
}

TEST(AppStrings, EveryIdHasNonEmptyValidUtf8Text) {
    // The walk relies on the ids running from 0 to Count - 1 without a gap, so an id added before
    // Count is covered without a change here.
    for (int i = 0; i < appstrings::Count; ++i) {
        const std::string text = Text(static_cast<Id>(i));
        EXPECT_FALSE(text.empty()) << "id " << i;
        EXPECT_TRUE(IsValidUtf8(text)) << "id " << i;
    }
}

TEST(AppStrings, IdsOutsideTheCatalogueAreRefused) {
    // Count is one past the last id, so it is the smallest value that must be refused; -1 tests
    // the other end of the range.
    EXPECT_THROW(Text(appstrings::Count), std::out_of_range);
    EXPECT_THROW(Text(static_cast<Id>(-1)), std::out_of_range);
}

TEST(AppStrings, NoticesEndReadyForTheVersionNumber) {
    const std::string notice = Text(appstrings::SMsgProductNotice);
    const std::string heading = Text(appstrings::SMsgAboutHeading);
    EXPECT_TRUE(notice.starts_with("© 2011 ")) << notice;
    // The trailing blank is part of the text: a number put directly after it reads as "Version 1"
    // and not "Version1".
    EXPECT_TRUE(notice.ends_with(" - Nelo Version ")) << notice;
    EXPECT_TRUE(heading.starts_with("Pod Manager © 2011 ")) << heading;
    EXPECT_TRUE(heading.ends_with("\n\nNelo Version ")) << heading;
    // Both name the same maker.
    const std::string maker = notice.substr(0, notice.find(" - Nelo"));
    // The maker is what stands before " - Nelo" in the notice, the "© 2011 " included. In the
    // heading the same words must be followed directly by the blank line, so a longer or shorter
    // name there fails.
    EXPECT_NE(heading.find(maker + "\n\n"), std::string::npos) << heading;
}

}  // namespace
