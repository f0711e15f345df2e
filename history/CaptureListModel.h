#pragma once

#include "history/CaptureRange.h"

#include <QAbstractTableModel>

namespace korvane {

// How the list marks a capture without a picture of its own; empty for one that has it, and for the
// rows recorded before pictures were kept.
QString pictureMark(const std::optional<PictureState>& picture);

// The figures of a capture on one line, as the list and the snapshot's caption show them.
QString figuresLine(const QList<Figure>& figures);

// When a capture was taken, as the list, the snapshot's caption and a chart's point show it.
QString shownTime(qint64 msecs);

// The captures of a range as a list, newest first, the changed ones marked, those whose frame was not
// proven fresh, and those without a picture of their own. It holds the rows it is
// given and makes each cell only when a view asks for it, so a range of any size costs one copy of
// the rows, shared with the window.
class CaptureListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { TimeColumn, FiguresColumn, ChangedColumn, ReasonColumn, FrameColumn, PictureColumn, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    // What the list shows beside a capture whose frame was not proven fresh.
    static const QString UnprovenMark;
    // ...and beside one whose tick did not reload the page.
    static const QString NotReloadedMark;

    // rows oldest first, as loaded.
    void setRows(const QVector<CaptureRow>& rows);
    // The capture shown on a list row.
    const CaptureRow& rowAt(int listRow) const { return m_rows[m_rows.size() - 1 - listRow]; }
    // The list row of the capture at index rowIndex of the rows given.
    int listRowOf(int rowIndex) const { return int(m_rows.size()) - 1 - rowIndex; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVector<CaptureRow> m_rows;
};

} // namespace korvane
