/*
 * Maps each message identifier to its French wording and hands it out as a string. The texts sit
 * in one compile-time table whose row number equals the identifier's value, so a lookup is a
 * bounds check and an array access, with no search. Two compile-time checks guard that layout, one
 * on the number of rows and one on their order, so a mismatch with the identifier enumeration
 * stops the build instead of showing the wrong message. The table is constant and nothing is
 * written at run time, so lookups share no mutable state and need no set-up call first.
 */
#include "core/appstrings.h"

#include <iterator>
#include <stdexcept>
#include <string_view>

namespace appstrings {

namespace {

// The id is not used by the lookup itself; it is stored so that the order of the rows can be
// checked at compile time.
struct Entry {
    Id id;
    // A view of a string literal, which lives as long as the program, so the table owns no memory
    // and can be constexpr.
    std::string_view text;
};

// The partner's contact page appears inside SMsgErrorContactHint and SMsgConnErrorThen.
// Texts are UTF-8 (the source file is UTF-8) and exact to the character: trailing blanks and
// double blanks are part of them.
constexpr Entry kEntries[] = {
    {SMsgProductNotice, "© 2011 Orvane Devices - Nelo Version "},
    {SMsgErrorTipCable, "(3)\tEssayez d'utilisez un autre câble USB.\n\n"},
    {SMsgErrorContactHint,
     "Pour plus d'informations, contactez-nous sur https://www.nelo.example/contact/contact.asp en "
     "mentionnant le numéro de l'erreur"},
    {SMsgErrorCaption, "Erreur"},
    {SMenuSupport, "Support"},
    {SMenuAbout, "A propos"},
    {SMenuExit, "Quitter"},
    {SMenuContactUs, "Contactez-nous"},
    {SMenuConnectionTest, "Test de connexion"},
    {SMenuSerialNumber, "Numéro de série"},
    {SMenuOpenProgramFolder, "Ouvrir le répertoire Vorbix"},
    {SMenuOpenLogFolder, "Ouvrir le répertoire de log"},
    {SMenuResetDataFlags, "Réinitialiser les indicateurs"},
    {SLabelDate, "Date"},
    {SButtonRegister, "Inscription"},
    {SButtonUpload, "Envoyer"},
    {SButtonViewResults, "Voir les résultats"},
    {SMsgWelcomeText,
     "Déconnectez et reconnectez le Vorbix.\nPour de l'aide, cliquez (bouton droit) sur l'icône en "
     "bas."},
    {SMsgConnectDevice, "Merci de connecter votre Vorbix."},
    {SMsgServiceMessageTitle, "Message de Vorbix"},
    {SMsgPersonalMessageTitle, "Message personnel de Vorbix"},
    {SMsgAboutHeading, "Pod Manager © 2011 Orvane Devices\n\nNelo Version "},
    {SMsgDriverLoadError, "Erreur de chargement du pilote"},
    {SMsgDriverFunctionsError, "Erreur de chargement des fonctions du pilote"},
    {SMsgDeviceReadError, "Erreur de lecture des données du Vorbix"},
    {SMsgConnErrorIntro, "Une erreur de connexion est survenue. Merci de vérifier que :\n\n"},
    {SMsgConnErrorCheck1, "(1) Votre ordinateur est connecté à internet.\n\n"},
    {SMsgConnErrorCheck2, "(2) Votre pare-feu ne bloque pas votre connexion.\n\n"},
    {SMsgConnErrorCheck3,
     "(3) Si vous utilisez votre ordinateur professionnel, vérifiez que votre service IT autorise "
     "les connexions.\n\n"},
    {SMsgConnErrorThen,
     "Ensuite, essayez de déconnecter puis de reconnecter votre Vorbix.  Pour plus d'informations, "
     "contactez-nous sur https://www.nelo.example/contact/contact.asp en mentionnant le numéro de "
     "l'erreur"},
    {SMsgErrorIntro, "Une erreur est survenue.\n\n"},
    {SMsgErrorTipReplug, "(1)\tEssayez de déconnecter puis de reconnecter votre Vorbix.\n\n"},
    {SMsgErrorTipPort,
     "(2)\tEssayez de brancher le câble sur un autre port USB de votre ordinateur.\n\n"},
    {SMsgDoNotDisconnectStep2, "Ne pas déconnecter le câble - Etape 2/2"},
    {SMsgUploadComplete, "Envoi terminé"},
    {SMsgClickUploadToUpdate, "Cliquez sur Envoyer pour mettre à jour"},
    {SMsgConfirmResetFlags, "Voulez-vous remettre à zéro les indicateurs ?"},
    {SMsgFlagsReset, "Indicateurs remis à zéro"},
    {SMsgEnterCredentials, "Merci d'entrer votre pseudo et mot de passe Quotidia"},
    {SMsgSerialNumberLabel, "Numéro de série :"},
    {SMsgConnectionTestOk, "Connexion à Quotidia réussie."},
    {SMsgConnectionProblem, "Problème de connexion"},
    {SMsgPairingError, "Erreur d'appariement. Vérifiez votre pseudo et nom d'utilisateur."},
    {SMsgCheckDateTime,
     "Assurez-vous que la date et l'heure sont correctement réglés.\n\nPour les modifier, utilisez "
     "le Panneau de Configuration."},
    {SMsgInformationTitle, "Message d'information"},
    {SLabelUserName, "Pseudo"},
    {SLabelPassword, "Mot de passe"},
    {SMsgConnectingToSite, "Connexion à Quotidia"},
    {SMsgInProgress, "En cours..."},
    {SAppTitle, "Gestionnaire Vorbix"},
    {SAppFolderName, "Pod Manager"},
    {SLinkForgotPassword, "mot de passe oublié ?"},
    {SMsgReadyToUpload, "Prêt à envoyer"},
    {SMsgReadingData, "Lecture des données"},
    {SMsgDoNotDisconnectStep1, "Ne pas déconnecter le câble - Etape 1/2"},
    {SMsgSendingData, "Envoi des données"},
};

// Catches a missing last row, which the order check below cannot see because it walks only the
// rows that exist.
static_assert(std::size(kEntries) == Count, "one text per identifier");

// The table is indexed by Id, so every row must sit at its own identifier's position.
constexpr bool EveryEntryAtItsId() {
    for (std::size_t i = 0; i < std::size(kEntries); ++i) {
        // Two swapped rows leave the count right but fail here. SMsgErrorCaption, for instance,
        // has the value 3 and must be the fourth row.
        if (kEntries[i].id != static_cast<Id>(i))
            return false;
    }
    return true;
}
static_assert(EveryEntryAtItsId(), "catalogue rows out of identifier order");

}  // namespace

// Returns a copy that the caller owns and may change or append to. Throws std::out_of_range for a
// value outside the table, including Count itself, which equals the table's size.
std::string Text(Id id) {
    const auto index = static_cast<std::size_t>(id);
    // Must come before the table is read, since an enumeration variable can hold a value that
    // names no row.
    if (id < 0 || index >= std::size(kEntries)) {
        // The message gives the identifier as a number, which is also the row it asked for.
        throw std::out_of_range("appstrings::Text: no text for id " + std::to_string(id));
    }
    return std::string(kEntries[index].text);
}

}  // namespace appstrings
