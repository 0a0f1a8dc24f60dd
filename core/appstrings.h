#pragma once

#include <string>

// The program's French user-facing texts, asked for by identifier at every use.
namespace appstrings {

enum Id : int {
    SMsgProductNotice,
    SMsgErrorTipCable,
    SMsgErrorContactHint,
    SMsgErrorCaption,
    SMenuSupport,
    SMenuAbout,
    SMenuExit,
    SMenuContactUs,
    SMenuConnectionTest,
    SMenuSerialNumber,
    SMenuOpenProgramFolder,
    SMenuOpenLogFolder,
    SMenuResetDataFlags,
    SLabelDate,
    SButtonRegister,
    SButtonUpload,
    SButtonViewResults,
    SMsgWelcomeText,
    SMsgConnectDevice,
    SMsgServiceMessageTitle,
    SMsgPersonalMessageTitle,
    SMsgAboutHeading,
    SMsgDriverLoadError,
    SMsgDriverFunctionsError,
    SMsgDeviceReadError,
    SMsgConnErrorIntro,
    SMsgConnErrorCheck1,
    SMsgConnErrorCheck2,
    SMsgConnErrorCheck3,
    SMsgConnErrorThen,
    SMsgErrorIntro,
    SMsgErrorTipReplug,
    SMsgErrorTipPort,
    SMsgDoNotDisconnectStep2,
    SMsgUploadComplete,
    SMsgClickUploadToUpdate,
    SMsgConfirmResetFlags,
    SMsgFlagsReset,
    SMsgEnterCredentials,
    SMsgSerialNumberLabel,
    SMsgConnectionTestOk,
    SMsgConnectionProblem,
    SMsgPairingError,
    SMsgCheckDateTime,
    SMsgInformationTitle,
    SLabelUserName,
    SLabelPassword,
    SMsgConnectingToSite,
    SMsgInProgress,
    SAppTitle,
    SAppFolderName,
    SLinkForgotPassword,
    SMsgReadyToUpload,
    SMsgReadingData,
    SMsgDoNotDisconnectStep1,
    SMsgSendingData,
    Count  // not a text: the number of identifiers
};

// The UTF-8 text of `id`; an id outside [0, Count) is a programming error and throws
// std::out_of_range.
std::string Text(Id id);

}  // namespace appstrings
