#pragma once

#include <QLineEdit>

namespace velune {

class GKSearchDelegate {
public:
    virtual ~GKSearchDelegate() = default;
    virtual void searchMouseDown() = 0;
};

// The search field of the session list, the contacts tab and the history window: a click into
// its left part tells the delegate, so that the global search opens before anything is typed.
class GKSearchBaseView : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kMouseDownWidth = 170;
    explicit GKSearchBaseView(QWidget* parent = nullptr);
    void setNdelegate(GKSearchDelegate* delegate) { m_ndelegate = delegate; }
    GKSearchDelegate* ndelegate() const { return m_ndelegate; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    GKSearchDelegate* m_ndelegate = nullptr;
};

} // namespace velune
