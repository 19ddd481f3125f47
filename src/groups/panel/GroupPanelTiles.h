#pragma once

#include "groups/panel/GroupPanelLayout.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>

namespace velune {

class AvatarFaces;

// The information panel's rows as a model, top to bottom (the name row, the tile rows, the
// more row, the settings section). Tile rows are drawn by GroupPanelTileDelegate from the tiles
// held here; the other rows carry the panel's widgets. A change of the members or of the
// expanded flag inserts or removes tile rows and repaints the rows whose tiles changed, so the
// other rows and their widgets stay.
class GroupPanelRowsModel : public QAbstractListModel {
public:
    struct Tile {
        PanelTile entry;
        QString text; // the member's name in the group, or the operation's title
        bool operator==(const Tile& o) const { return entry == o.entry && text == o.text; }
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override;

    // New rows: true when only the tile rows differ (they are inserted or removed), false when
    // the model was reset and the rows' widgets are gone.
    bool setRows(const QList<PanelRow>& rows);
    // Whether setRows(rows) keeps the rows that are no tile rows.
    bool keepsRowsFor(const QList<PanelRow>& rows) const;
    const QList<PanelRow>& rows() const { return m_rows; }
    // The tiles on show in grid order; the tile rows that changed are repainted.
    void setTiles(const QList<Tile>& tiles);
    int tileCount() const { return int(m_tiles.size()); }
    const Tile& tile(int i) const { return m_tiles.at(i); }
    // Tile i's row of the model, -1 when it has none; slot from 0 to 4.
    int rowOfTile(int i) const;
    // The tiles of a model row, in slot order (empty for other rows).
    QList<Tile> tilesOfRow(int row) const;
    int firstTileOfRow(int row) const;

    // A drawn tile waits on the avatar at key; an arrival repaints the rows of its tiles.
    void noteAvatar(const QString& key, int tile);
    void avatarArrived(const QString& key);

private:
    QList<PanelRow> m_rows;
    QList<Tile> m_tiles;
    QHash<QString, int> m_tileOfUser;         // user id → tile
    QHash<QString, QSet<QString>> m_awaiting; // avatar key → user ids drawn with it
};

// How a tile row is spaced: the margin at each side, the gap between tiles, the names' width.
struct TileMetrics {
    int side = 12;
    int spacing = 8;
    int nameWidth = 54;
};
// For a narrow column: names no wider than the avatars.
inline constexpr TileMetrics kCompactTiles{6, 4, 44};

// Draws a tile row: up to five 44-point round avatars (or the dashed add and delete tiles) with
// the name below, as plain text. A click on a tile reports its row and slot, and so does a
// double click.
class GroupPanelTileDelegate : public QStyledItemDelegate {
public:
    static constexpr int kTile = 44;
    static constexpr int kNameWidth = 54;

    GroupPanelTileDelegate(GroupPanelRowsModel* model, AvatarFaces* faces, QObject* parent,
                           const TileMetrics& metrics = {});

    std::function<void(int row, int slot)> clicked;
    std::function<void(int row, int slot)> doubleClicked;

    // Where slot's avatar and name sit in a row drawn at rect.
    static QRect tileRect(const QRect& rect, int slot, const TileMetrics& metrics = {});
    static QRect nameRect(const QRect& rect, int slot, const TileMetrics& metrics = {});
    // The slot whose avatar is at pos in a row drawn at rect, -1 for none.
    int slotAt(const QRect& rect, const QPoint& pos) const { return slotAt(rect, pos, false); }
    // A name as drawn under its tile: cut to the width with an ellipsis.
    static QString shownName(const QString& name, const QFont& base, int width);
    // The row width that keeps five names apart.
    static int rowWidth(const TileMetrics& metrics = {});

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    int slotAt(const QRect& rect, const QPoint& pos, bool name) const;

    GroupPanelRowsModel* m_model;
    AvatarFaces* m_faces;
    TileMetrics m_metrics;
    int m_pressedRow = -1;
    int m_pressedSlot = -1;
};

} // namespace velune
