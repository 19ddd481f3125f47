#pragma once

#include <QLineEdit>
#include <QRectF>
#include <QSet>
#include <QStringList>

#include <memory>

class QPainter;

namespace velune {

// The look of a search token field: a bordered, rounded, single-line field with a thin dark
// outline drawn over the standard frame.
class FMSearchTokenFieldCell {
public:
    // The rounded bezel style.
    static constexpr int kRoundedBezel = 1;

    FMSearchTokenFieldCell();
    virtual ~FMSearchTokenFieldCell() = default;

    bool isBordered() const { return m_bordered; }
    bool isEditable() const { return m_editable; }
    int bezelStyle() const { return m_bezelStyle; }
    bool isScrollable() const { return m_scrollable; }
    bool usesSingleLineMode() const { return m_singleLine; }

    // After the standard drawing: the outline (corner radius 1) and the short line from (1, 1)
    // to (1, 10), both 1 px wide in dark grey. The painter's state is left as it was.
    void drawWithFrame(QPainter& painter, const QRectF& frame) const;

private:
    bool m_bordered = false;
    bool m_editable = false;
    int m_bezelStyle = 0;
    bool m_scrollable = false;
    bool m_singleLine = false;
};

// A token field for search input: typed text breaks into tokens at the characters the owner
// chooses; mouse clicks and hovering do nothing, so a click neither starts editing nor selects
// a token. A field made by code gets an FMSearchTokenFieldCell; one built from a description
// takes the cell it names.
class FMSearchTokenField : public QLineEdit {
    Q_OBJECT
public:
    explicit FMSearchTokenField(QWidget* parent = nullptr);
    explicit FMSearchTokenField(const QRect& frame, QWidget* parent = nullptr);
    FMSearchTokenField(std::unique_ptr<FMSearchTokenFieldCell> cell, QWidget* parent = nullptr);
    ~FMSearchTokenField() override;

    FMSearchTokenFieldCell* cell() const { return m_cell.get(); }

    // Every character of the text ends a token; an empty text changes nothing.
    void setTokenizingChars(const QString& characters);
    const QSet<QChar>& tokenizingCharacterSet() const { return m_tokenizing; }
    // The text split at the tokenizing characters, each token trimmed, empty ones dropped.
    QStringList tokens() const;

    // Drawing runs top-down, from the top left corner.
    bool isFlipped() const { return false; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setUp();

    std::unique_ptr<FMSearchTokenFieldCell> m_cell;
    QSet<QChar> m_tokenizing{QLatin1Char(',')};
};

} // namespace velune
