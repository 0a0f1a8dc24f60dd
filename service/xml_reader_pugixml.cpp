// The XML reader on pugixml: the document is parsed whole, then walked with parent links.

#include <pugixml.hpp>

#include <string>

#include "service/xml_reader.h"

namespace {

class PugiReader final : public TXmlReader {
  public:
    explicit PugiReader(std::string_view document) {
        // parse_default keeps neither comments, processing instructions, the declaration nor
        // the document type, and no character data that is only white space.
        const pugi::xml_parse_result parsed = document_.load_buffer(
            document.data(), document.size(), pugi::parse_default, pugi::encoding_utf8);
        if (!parsed) {
            throw EXmlError(std::string(parsed.description()) + " at offset " +
                            std::to_string(parsed.offset));
        }
        node_ = document_.first_child();
    }

    TXmlToken Next() override {
        while (node_) {
            const pugi::xml_node node = node_;
            if (!entering_) {
                name_ = node.name();
                Leave(node);
                return TXmlToken::EndElement;
            }
            switch (node.type()) {
                case pugi::node_element:
                    name_ = node.name();
                    if (pugi::xml_node child = node.first_child())
                        node_ = child;
                    else
                        entering_ = false;
                    return TXmlToken::StartElement;
                case pugi::node_pcdata:
                case pugi::node_cdata:
                    text_ = node.value();
                    Leave(node);
                    return TXmlToken::Text;
                default:
                    Leave(node);
                    break;
            }
        }
        return TXmlToken::End;
    }

    std::string_view Name() const override { return name_; }
    std::string_view Text() const override { return text_; }

  private:
    // On to the next sibling, else up to the parent's end.
    void Leave(const pugi::xml_node& node) {
        if (pugi::xml_node next = node.next_sibling()) {
            node_ = next;
            entering_ = true;
        } else if (pugi::xml_node parent = node.parent(); parent.type() == pugi::node_element) {
            node_ = parent;
            entering_ = false;
        } else {
            node_ = pugi::xml_node();
        }
    }

    pugi::xml_document document_;
    pugi::xml_node node_;
    bool entering_ = true;
    std::string_view name_;
    std::string_view text_;
};

}  // namespace

std::unique_ptr<TXmlReader> ReadXml(std::string_view Document) {
    return std::make_unique<PugiReader>(Document);
}
