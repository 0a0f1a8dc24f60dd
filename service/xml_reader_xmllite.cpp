// The XML reader on XmlLite, the system's pull parser: it reads token by token already, so the
// reader only maps its nodes. XmlLite leaves two things to its caller: an empty element gives
// no end node, and its depths are not to be trusted (wine's end elements are one deeper than
// their start), so the depth is counted here.

#include <shlwapi.h>
#include <windows.h>
#include <xmllite.h>

#include <cstdio>
#include <string>

#include "platform/text_windows.h"
#include "service/xml_reader.h"

namespace {

template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    ~ComPtr() {
        if (FPointer != nullptr)
            FPointer->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* operator->() const { return FPointer; }
    T* get() const { return FPointer; }
    T** out() { return &FPointer; }

  private:
    T* FPointer = nullptr;
};

std::string HresultText(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

// The common reasons by name; the rest by number.
std::string ReasonOf(HRESULT result) {
    switch (static_cast<unsigned long>(result)) {
        case static_cast<unsigned long>(WC_E_DTDPROHIBITED):
            return "a document type declaration is refused";
        case static_cast<unsigned long>(WC_E_ELEMENTMATCH):
            return "an end tag does not match its start tag";
        case static_cast<unsigned long>(WC_E_UNDECLAREDENTITY):
            return "a reference to an undeclared entity";
        case static_cast<unsigned long>(MX_E_ENCODING):
        case static_cast<unsigned long>(WC_E_ENCNAME):
            return "the document is not UTF-8";
        default:
            return "XmlLite error " + HresultText(result);
    }
}

// The document behind a declaration that names no encoding, in place of its own: XmlLite
// refuses a declared encoding other than UTF-8 even when told the input is UTF-8, and the
// document is read as UTF-8 whatever it declares. A document without one gets it too: wine's
// reads nothing of a document that begins with white space.
std::string WithPlainDeclaration(std::string_view document) {
    std::string out = "<?xml version=\"1.0\"?>";
    if (document.size() >= 6 && document.substr(0, 5) == "<?xml" &&
        std::string_view(" \t\r\n").find(document[5]) != std::string_view::npos) {
        const std::size_t end = document.find("?>");
        // An unclosed declaration is left for XmlLite to refuse.
        if (end == std::string_view::npos)
            return std::string(document);
        document.remove_prefix(end + 2);
    }
    // (Wine's XmlLite fails an assertion on a declaration with nothing after it.)
    if (document.empty())
        throw EXmlError("the document holds no element");
    out.append(document);
    return out;
}

class XmlLiteReader final : public TXmlReader {
  public:
    explicit XmlLiteReader(std::string_view original) {
        const std::string document = WithPlainDeclaration(original);
        // The stream holds its own copy of the bytes.
        *FStream.out() = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(document.data()),
                                             static_cast<UINT>(document.size()));
        if (FStream.get() == nullptr)
            throw EXmlError("no memory for the document");
        Check(::CreateXmlReader(__uuidof(IXmlReader), reinterpret_cast<void**>(FReader.out()),
                                nullptr),
              "CreateXmlReader");
        // A document type declaration is refused rather than passed over: XmlLite either
        // processes one or refuses it, and its entities are not for a reply to declare.
        Check(FReader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit),
              "DtdProcessing");
        // Any depth reads (0: no limit); the reader keeps no recursion of its own.
        Check(FReader->SetProperty(XmlReaderProperty_MaxElementDepth, 0), "MaxElementDepth");
        // UTF-8, whatever the declaration says.
        ComPtr<IUnknown> input;
        Check(::CreateXmlReaderInputWithEncodingName(FStream.get(), nullptr, L"utf-8", FALSE,
                                                     nullptr, input.out()),
              "CreateXmlReaderInputWithEncodingName");
        Check(FReader->SetInput(input.get()), "SetInput");
    }
    TXmlToken Next() override {
        if (FFailed)
            throw EXmlError(FFailure);
        try {
            return Read();
        } catch (const EXmlError& e) {
            FFailed = true;
            FFailure = e.what();
            throw;
        }
    }

    std::string_view Name() const override { return FName; }
    std::string_view Text() const override { return FText; }

  private:
    TXmlToken Read() {
        if (FPendingEnd) {
            FPendingEnd = false;
            --FDepth;
            return TXmlToken::EndElement;
        }
        while (!FEnded) {
            XmlNodeType type = XmlNodeType_None;
            const HRESULT read = FReader->Read(&type);
            // Input that runs dry inside the document gives E_PENDING, or (wine) the last node
            // once more, over and over: either is the end of the input.
            if (read == S_FALSE || read == E_PENDING || Repeated(read, type)) {
                FEnded = true;
                break;
            }
            Check(read, "reading");
            switch (type) {
                case XmlNodeType_Element:
                    FName = QualifiedName();
                    ++FDepth;
                    FSeenRoot = true;
                    FPendingEnd = FReader->IsEmptyElement() != FALSE;
                    return TXmlToken::StartElement;
                case XmlNodeType_EndElement:
                    FName = QualifiedName();
                    --FDepth;
                    return TXmlToken::EndElement;
                case XmlNodeType_Text:
                case XmlNodeType_CDATA:
                    FText = Value();
                    return TXmlToken::Text;
                default:
                    // White space between elements, comments, processing instructions, the
                    // declaration.
                    break;
            }
        }
        // A document with no element, or one that stops inside one, is not well-formed,
        // however quietly XmlLite ends it.
        if (!FSeenRoot)
            throw EXmlError("the document holds no element");
        if (FDepth != 0)
            throw EXmlError("the document ends inside an element");
        return TXmlToken::End;
    }

    // No two nodes of a document start at one place.
    bool Repeated(HRESULT read, XmlNodeType type) {
        UINT line = 0, column = 0;
        if (read != S_OK || FAILED(FReader->GetLineNumber(&line)) ||
            FAILED(FReader->GetLinePosition(&column)))
            return false;
        const bool same = type == FLastType && line == FLastLine && column == FLastColumn;
        FLastType = type;
        FLastLine = line;
        FLastColumn = column;
        return same;
    }

    std::string QualifiedName() {
        const WCHAR* name = nullptr;
        UINT length = 0;
        Check(FReader->GetQualifiedName(&name, &length), "GetQualifiedName");
        return platform::Utf8Text(std::wstring_view(name, length));
    }

    std::string Value() {
        const WCHAR* value = nullptr;
        UINT length = 0;
        Check(FReader->GetValue(&value, &length), "GetValue");
        return platform::Utf8Text(std::wstring_view(value, length));
    }

    void Check(HRESULT result, const char* what) {
        if (FAILED(result)) {
            UINT line = 0, column = 0;
            std::string where;
            if (FReader.get() != nullptr && SUCCEEDED(FReader->GetLineNumber(&line)) &&
                SUCCEEDED(FReader->GetLinePosition(&column)) && line > 0)
                where = " at line " + std::to_string(line) + ", column " + std::to_string(column);
            throw EXmlError(ReasonOf(result) + " (" + what + ")" + where);
        }
    }

    // The reader goes first, with its hold on the stream.
    ComPtr<IStream> FStream;
    ComPtr<IXmlReader> FReader;
    std::string FName;
    std::string FText;
    long FDepth = 0;
    XmlNodeType FLastType = XmlNodeType_None;
    UINT FLastLine = 0;
    UINT FLastColumn = 0;
    bool FSeenRoot = false;
    bool FPendingEnd = false;
    bool FEnded = false;
    bool FFailed = false;
    std::string FFailure;
};

}  // namespace

std::unique_ptr<TXmlReader> ReadXml(std::string_view Document) {
    return std::make_unique<XmlLiteReader>(Document);
}
