/*
 * Feeds the panel's rows to an item view and draws the member tiles in them. The model holds the
 * rows and the tiles side by side; the delegate asks it which tiles a row carries, paints them and
 * turns mouse events into clicks on a row and slot. Rows that carry no tiles are left to their own
 * widgets, so setRows avoids a reset where only the number of tile rows changes. While painting,
 * the delegate notes which user waits for which avatar key, and avatarArrived later repaints just
 * the rows concerned.
 */
#include "groups/panel/GroupPanelTiles.h"

#include "model/MTUserEntity.h"
#include "ui/AvatarFaces.h"
#include "ui/PeerText.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace velune {

namespace {

// With these gaps a row 90 high has its circle start at 8 and its name end at 86.
constexpr int kTop = 8;
constexpr int kNameGap = 4;
constexpr int kBottom = 4;

// Where the tile rows stand among the rows, and what the other rows are.
struct Shape {
    QList<std::pair<int, int>> others; // kind and height of each row that is no tile row
    int gridAt = 0;
    bool operator==(const Shape& o) const { return others == o.others && gridAt == o.gridAt; }
};

// Expects the tile rows to stand together, as GroupPanelLayout::rows builds them. Name, Grid,
// Grid, More, Settings gives the others Name, More and Settings, gridAt 1 and a count of 2.
Shape shapeOf(const QList<PanelRow>& rows, int* gridCount)
{
    Shape shape;
    int grids = 0;
    int first = -1;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).kind == PanelRow::Grid) {
            if (first < 0)
                first = i;
            ++grids;
        } else {
            shape.others.append({int(rows.at(i).kind), rows.at(i).height});
        }
    }
    // Without tile rows they would stand below the first row.
    shape.gridAt = first >= 0 ? first : int(std::min<qsizetype>(1, rows.size()));
    *gridCount = grids;
    return shape;
}

} // namespace

// Only the height is answered by role; the delegate reads the tiles through tilesOfRow.
QVariant GroupPanelRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    if (role == Qt::SizeHintRole)
        return QSize(0, m_rows.at(index.row()).height);
    return {};
}

// A changed height of a row without tiles, or a More row that comes or goes, is enough for false.
// The number of tile rows is not compared, and an empty list on either side gives false.
bool GroupPanelRowsModel::keepsRowsFor(const QList<PanelRow>& rows) const
{
    int grids = 0;
    return !m_rows.isEmpty() && !rows.isEmpty() && shapeOf(m_rows, &grids) == shapeOf(rows, &grids);
}

// Returns false after a reset, when the caller can no longer count on the old rows, and true when
// the other rows have stayed.
bool GroupPanelRowsModel::setRows(const QList<PanelRow>& rows)
{
    int oldGrids = 0;
    int newGrids = 0;
    shapeOf(m_rows, &oldGrids);
    const Shape after = shapeOf(rows, &newGrids);
    if (!keepsRowsFor(rows)) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return false;
    }
    const int at = after.gridAt;
    if (newGrids > oldGrids) {
        // New tile rows go behind the existing ones: from 2 to 4 with gridAt 1 inserts rows 3 and
        // 4. The list has to change between the begin and end calls, as Qt's model contract
        // demands.
        beginInsertRows({}, at + oldGrids, at + newGrids - 1);
        m_rows = rows;
        endInsertRows();
    } else if (newGrids < oldGrids) {
        beginRemoveRows({}, at + newGrids, at + oldGrids - 1);
        m_rows = rows;
        endRemoveRows();
    } else {
        m_rows = rows;
    }
    return true;
}

void GroupPanelRowsModel::setTiles(const QList<Tile>& tiles)
{
    // The old tiles are kept for the comparison below, so that only rows whose tiles differ are
    // repainted.
    const QList<Tile> before = std::exchange(m_tiles, tiles);
    // Rebuilt each time because positions shift; add and delete tiles have no user and stay out.
    m_tileOfUser.clear();
    for (int i = 0; i < m_tiles.size(); ++i)
        if (const auto& user = m_tiles.at(i).entry.user)
            m_tileOfUser.insert(user->ID(), i);
    for (int row = 0; row < m_rows.size(); ++row) {
        const PanelRow& r = m_rows.at(row);
        if (r.kind != PanelRow::Grid)
            continue;
        // Counted from the grid row, not the view row, since other rows may stand above: grid row
        // 2 starts at tile 10.
        const qsizetype first = qsizetype(r.gridRow) * GroupPanelLayout::kTilesPerRow;
        if (before.mid(first, GroupPanelLayout::kTilesPerRow) != m_tiles.mid(first, GroupPanelLayout::kTilesPerRow))
            emit dataChanged(index(row), index(row));
    }
}

int GroupPanelRowsModel::rowOfTile(int i) const
{
    if (i < 0 || i >= m_tiles.size())
        return -1;
    int start = 0;
    while (start < m_rows.size() && m_rows.at(start).kind != PanelRow::Grid)
        ++start;
    const int row = start + i / GroupPanelLayout::kTilesPerRow;
    // With Name, Grid, Grid, More, tile 12 works out as row 3, which is the More row, so a tile
    // that has no row of its own gives -1.
    return row < m_rows.size() && m_rows.at(row).kind == PanelRow::Grid ? row : -1;
}

// The -1 is also the test for a row without tiles, used by tilesOfRow and paint.
int GroupPanelRowsModel::firstTileOfRow(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows.at(row).kind == PanelRow::Grid
               ? m_rows.at(row).gridRow * GroupPanelLayout::kTilesPerRow
               : -1;
}

QList<GroupPanelRowsModel::Tile> GroupPanelRowsModel::tilesOfRow(int row) const
{
    const int first = firstTileOfRow(row);
    return first < 0 ? QList<Tile>() : m_tiles.mid(first, GroupPanelLayout::kTilesPerRow);
}

void GroupPanelRowsModel::noteAvatar(const QString& key, int tile)
{
    // Stored by user and not by tile index, because the tiles may be reordered before the avatar
    // arrives.
    if (!key.isEmpty() && tile >= 0 && tile < m_tiles.size() && m_tiles.at(tile).entry.user)
        m_awaiting[key].insert(m_tiles.at(tile).entry.user->ID());
}

void GroupPanelRowsModel::avatarArrived(const QString& key)
{
    QSet<int> rows;
    // Taking the entry out means a key is served once; the repaint can note it again. A user who
    // has left the panel maps to -1 and is skipped.
    for (const QString& id : m_awaiting.take(key))
        if (const int row = rowOfTile(m_tileOfUser.value(id, -1)); row >= 0)
            rows.insert(row);
    // The set has merged the rows, so a row with several waiting tiles is announced once.
    for (const int row : std::as_const(rows))
        emit dataChanged(index(row), index(row));
}

GroupPanelTileDelegate::GroupPanelTileDelegate(GroupPanelRowsModel* model, AvatarFaces* faces, QObject* parent,
                                               const TileMetrics& metrics)
    : QStyledItemDelegate(parent), m_model(model), m_faces(faces), m_metrics(metrics)
{
}

namespace {

struct Column {
    int left;
    int width;
};

// Shares the width out evenly, but never below the size of a tile. A width of 300 with side 10 and
// spacing 5 gives (300 - 20 - 20) / 5 = 52, if kTile is no larger, and slot 2 then starts at 10 +
// 2 * 57 = 124.
Column columnOf(const QRect& rect, int slot, const TileMetrics& m)
{
    const int width = std::max(GroupPanelTileDelegate::kTile,
                               (rect.width() - 2 * m.side - (GroupPanelLayout::kTilesPerRow - 1) * m.spacing) / GroupPanelLayout::kTilesPerRow);
    return {rect.left() + m.side + slot * (width + m.spacing), width};
}

// Used for both measuring and drawing, so that a name is cut for the font it appears in.
QFont nameFontOf(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(12);
    return font;
}

} // namespace

QRect GroupPanelTileDelegate::tileRect(const QRect& rect, int slot, const TileMetrics& metrics)
{
    const Column c = columnOf(rect, slot, metrics);
    return {c.left + (c.width - kTile) / 2, rect.top() + kTop, kTile, kTile};
}

QRect GroupPanelTileDelegate::nameRect(const QRect& rect, int slot, const TileMetrics& metrics)
{
    const Column c = columnOf(rect, slot, metrics);
    const int top = rect.top() + kTop + kTile + kNameGap;
    // A name wider than its column gets a negative offset and reaches evenly into the gaps on both
    // sides. QRect::bottom() is the last row inside the rectangle, hence the + 1.
    return {c.left + (c.width - metrics.nameWidth) / 2, top, metrics.nameWidth, std::max(0, rect.bottom() + 1 - kBottom - top)};
}

int GroupPanelTileDelegate::rowWidth(const TileMetrics& metrics)
{
    // Column plus spacing equals the name width, so neighbouring names just touch. With nameWidth
    // 60, spacing 10 and side 8, and kTile at most 50, the column is 50 and the row 16 + 250 + 40
    // = 306, from which columnOf gets 50 again.
    const int column = std::max(kTile, metrics.nameWidth - metrics.spacing);
    return 2 * metrics.side + GroupPanelLayout::kTilesPerRow * column + (GroupPanelLayout::kTilesPerRow - 1) * metrics.spacing;
}

QString GroupPanelTileDelegate::shownName(const QString& name, const QFont& base, int width)
{
    return QFontMetrics(nameFontOf(base)).elidedText(name, Qt::ElideRight, width);
}

QSize GroupPanelTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    return index.data(Qt::SizeHintRole).toSize();
}

void GroupPanelTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int first = m_model->firstTileOfRow(index.row());
    if (first < 0)
        return; // the row's widget draws it
    const QList<GroupPanelRowsModel::Tile> tiles = m_model->tilesOfRow(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QFont nameFont = nameFontOf(option.font);
    for (int slot = 0; slot < tiles.size(); ++slot) {
        const GroupPanelRowsModel::Tile& tile = tiles.at(slot);
        const QRect circle = tileRect(option.rect, slot, m_metrics);
        if (tile.entry.kind == PanelTile::Member && tile.entry.user) {
            const AvatarFaces::Face face = m_faces->face(*tile.entry.user);
            // Noted at each paint with the index in the whole tile list, so rows that are never
            // painted wait for nothing.
            m_model->noteAvatar(face.key, first + slot);
            AvatarFaces::paint(painter, circle, face, option.font);
        } else {
            painter->setPen(QPen(QColor(0xBB, 0xBB, 0xBB), 1, Qt::DashLine));
            painter->setBrush(Qt::NoBrush);
            // Half a pixel inwards keeps the one-pixel pen inside the circle's rectangle.
            painter->drawEllipse(QRectF(circle).adjusted(0.5, 0.5, -0.5, -0.5));
            QFont signFont = option.font;
            signFont.setPixelSize(22);
            painter->setFont(signFont);
            painter->setPen(QColor(0x88, 0x88, 0x88));
            painter->drawText(circle, Qt::AlignCenter,
                              tile.entry.kind == PanelTile::Add ? QStringLiteral("+") : QStringLiteral("−"));
        }
        painter->setFont(nameFont);
        painter->setPen(QColor(0x33, 0x33, 0x33));
        const QRect name = nameRect(option.rect, slot, m_metrics);
        painter->drawText(name, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                          shownName(tile.text, option.font, name.width()));
    }
    painter->restore();
}

// Tests all five slots, even those a short last row leaves empty, so callers compare the result
// with the row's tile count. Gaps between tiles give -1.
int GroupPanelTileDelegate::slotAt(const QRect& rect, const QPoint& pos, bool name) const
{
    for (int slot = 0; slot < GroupPanelLayout::kTilesPerRow; ++slot)
        if ((name ? nameRect(rect, slot, m_metrics) : tileRect(rect, slot, m_metrics)).contains(pos))
            return slot;
    return -1;
}

bool GroupPanelTileDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                         const QModelIndex& index)
{
    const int row = index.row();
    const int count = int(m_model->tilesOfRow(row).size());
    if (count == 0)
        return false;
    const auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (!mouse || mouse->button() != Qt::LeftButton)
        return false;
    const int slot = slotAt(option.rect, mouse->position().toPoint(), false);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A press beside the tiles clears the row, so that a later release cannot count as a
        // click.
        m_pressedRow = slot >= 0 && slot < count ? row : -1;
        m_pressedSlot = slot;
        // Qt sends a double click in place of the second press, so it is recorded as a press too,
        // and its release runs clicked again after doubleClicked.
        if (event->type() == QEvent::MouseButtonDblClick && m_pressedRow >= 0 && doubleClicked)
            doubleClicked(row, slot);
        return m_pressedRow >= 0;
    case QEvent::MouseButtonRelease: {
        // A click is a press and a release on the same tile, as a button has it.
        const bool same = m_pressedRow == row && m_pressedSlot == slot && slot >= 0;
        // Cleared before the callback runs, so that whatever it starts finds no press pending.
        m_pressedRow = m_pressedSlot = -1;
        if (same && clicked)
            clicked(row, slot);
        return same;
    }
    default:
        return false;
    }
}

bool GroupPanelTileDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QList<GroupPanelRowsModel::Tile> tiles = m_model->tilesOfRow(index.row());
    // Looks under the name and not the circle, as the name is what may be cut.
    const int slot = slotAt(option.rect, event->pos(), true);
    // Over an empty slot or an operation tile, a tip still showing from a neighbour is taken down.
    if (slot < 0 || slot >= tiles.size() || tiles.at(slot).entry.kind != PanelTile::Member) {
        QToolTip::hideText();
        return true;
    }
    // The whole name, which the tile may cut; never read as markup.
    QToolTip::showText(event->globalPos(), peertext::toolTip(tiles.at(slot).text), view->viewport(),
                       nameRect(option.rect, slot, m_metrics));
    return true;
}

} // namespace velune
