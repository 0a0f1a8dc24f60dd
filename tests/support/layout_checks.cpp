/*
 * Measures the widgets shown in a window and describes in words what does not fit. LayoutProblems
 * collects the leaf widgets through ShownComponents, then tests each one against the shape,
 * against its own text or picture, and against the components after it in the list. Sizes come
 * from the live widgets, their fonts and their style, so the window must already be laid out when
 * this is called. Nothing is changed in the window.
 */
#include "tests/support/layout_checks.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <algorithm>

namespace testing_support {

namespace {

// Joins class, object name, up to 40 characters of text and a picture mark, so that a widget
// without an object name can still be recognised in a message.
std::string NameOf(const QWidget& widget) {
    const QString name = widget.objectName();
    const QString text = [&] {
        if (const auto* label = qobject_cast<const QLabel*>(&widget))
            return label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
            return button->text();
        return QString();
    }();
    const auto* label = qobject_cast<const QLabel*>(&widget);
    const bool picture = label != nullptr && !label->pixmap().isNull();
    return std::string(widget.metaObject()->className()) +
           (name.isEmpty() ? "" : " " + name.toStdString()) +
           (text.isEmpty() ? "" : " \"" + text.left(40).toStdString() + "\"") +
           (picture ? " (a picture)" : "");
}

bool Contains(const std::vector<const QWidget*>& list, const QWidget* widget) {
    return std::find(list.begin(), list.end(), widget) != list.end();
}

// The components shown in `window`: shown widgets without shown child widgets.
std::vector<const QWidget*> ShownComponents(const QWidget& window) {
    std::vector<const QWidget*> components;
    for (const QWidget* widget : window.findChildren<const QWidget*>()) {
        // isVisibleTo asks whether the widget would show if `window` did, so a window not yet on
        // screen can be checked; separate windows owned by this one are left out.
        if (!widget->isVisibleTo(&window) || widget->isWindow())
            continue;
        const auto children = widget->findChildren<const QWidget*>(Qt::FindDirectChildrenOnly);
        // One visible direct child makes the widget a container; with all its children hidden it
        // counts as a component itself.
        const bool container = std::any_of(children.begin(), children.end(), [&](const QWidget* c) {
            return c->isVisibleTo(&window);
        });
        if (!container)
            components.push_back(widget);
    }
    return components;
}

// Maps the corner through all parents, since a widget's own position is relative only to its
// direct parent.
QRect InWindow(const QWidget& window, const QWidget& widget) {
    return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size());
}

// The text's problem, or "" when it fits.
std::string TextProblem(const QWidget& widget) {
    const QSize room = widget.contentsRect().size();
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        if (!label->pixmap().isNull()) {
            // Compared in layout units: a 200 x 100 pixmap with a pixel ratio of 2 takes 100 x 50.
            const QSize picture = label->pixmap().deviceIndependentSize().toSize();
            return picture.width() <= room.width() && picture.height() <= room.height()
                       ? ""
                       : "its picture is larger than it";
        }
        if (label->text().isEmpty())
            return "";
        if (label->wordWrap()) {
            // Wrapped text can grow only downwards, so the height needed at the present width
            // decides.
            return label->heightForWidth(label->width()) <= label->height()
                       ? ""
                       : "its text needs more lines than it has room for";
        }
        QString plain = label->text();
        // Rich text is reduced to its visible characters, or the tags would count as width.
        if (label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(plain))) {
            QTextDocument document;
            document.setHtml(plain);
            plain = document.toPlainText();
        }
        // A negative indent means that Qt picks one, and it counts as 0 here: an advance of 80
        // with margin 2 and indent -1 needs 84.
        const QFontMetrics metrics(label->font());
        const int need =
            metrics.horizontalAdvance(plain) + 2 * label->margin() + std::max(label->indent(), 0);
        if (need > room.width())
            return "its text needs " + std::to_string(need) + " pixels of " +
                   std::to_string(room.width());
        if (metrics.height() > room.height())
            return "its text needs " + std::to_string(metrics.height()) + " pixels of height of " +
                   std::to_string(room.height());
        return "";
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        QString text = button->text();
        // Removes an ampersand not followed by another, so "&Save" becomes "Save" and "&&" becomes
        // the single "&" that is drawn.
        text.remove(QRegularExpression("&(?!&)"));  // the mnemonic's marker takes no room
        // Where the style draws the text: inside a push button's frame, beside a check box's
        // indicator.
        QStyleOptionButton option;
        // Takes over the button's rectangle and state, from which the style computes the area for
        // the contents.
        option.initFrom(button);
        option.text = text;
        const bool checkBox = qobject_cast<const QCheckBox*>(button) != nullptr;
        const QRect inside = button->style()->subElementRect(
            checkBox ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option,
            button);
        const QFontMetrics metrics(button->font());
        const QSize need(metrics.horizontalAdvance(text), metrics.height());
        if (need.width() > inside.width() || need.height() > inside.height())
            return "its text needs " + std::to_string(need.width()) + " x " +
                   std::to_string(need.height()) + " pixels of " + std::to_string(inside.width()) +
                   " x " + std::to_string(inside.height());
        return "";
    }
    // Widgets other than labels and buttons have no text check.
    return "";
}

}  // namespace

// `rules.shape` has to be filled in: with an empty region, each component that has an area and is
// no backdrop is reported as outside.
std::vector<std::string> LayoutProblems(const QWidget& window, const LayoutRules& rules) {
    std::vector<std::string> problems;
    const std::vector<const QWidget*> components = ShownComponents(window);
    for (std::size_t i = 0; i < components.size(); ++i) {
        const QWidget& widget = *components[i];
        const QRect place = InWindow(window, widget);
        const bool backdrop = Contains(rules.backdrops, &widget);
        // Subtracting regions also works for a shape that is not a rectangle; a single pixel left
        // over is a problem.
        if (!backdrop && !(QRegion(place) - rules.shape).isEmpty())
            problems.push_back(NameOf(widget) + ": reaches outside the window's shape");
        if (const std::string text = TextProblem(widget); !text.empty())
            problems.push_back(NameOf(widget) + ": " + text);
        // A backdrop has had its own contents checked by now; only the shape and overlap tests are
        // spared.
        if (backdrop)
            continue;
        // Starting after i reports each pair once and never compares a widget with itself.
        for (std::size_t j = i + 1; j < components.size(); ++j) {
            const QWidget& other = *components[j];
            // Being stacked excuses an overlap only when both widgets are listed.
            if (Contains(rules.backdrops, &other) ||
                (Contains(rules.stacked, &widget) && Contains(rules.stacked, &other)))
                continue;
            // Components that merely touch do not intersect: one covering x 0 to 9 and one
            // starting at 10 pass.
            if (place.intersects(InWindow(window, other)))
                problems.push_back(NameOf(widget) + ": overlaps " + NameOf(other));
        }
    }
    return problems;
}

}  // namespace testing_support
