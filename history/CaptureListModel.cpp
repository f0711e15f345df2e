#include "history/CaptureListModel.h"

#include <QBrush>
#include <QColor>
#include <QStringList>

#include <algorithm>

namespace korvane {

QString figuresLine(const QList<Figure>& figures)
{
    // A page of thousands of figures lists the first ones: a cell shows no more anyway.
    constexpr int Shown = 12;
    QStringList texts;
    for (qsizetype i = 0; i < std::min<qsizetype>(figures.size(), Shown); ++i) {
        const Figure& figure = figures[i];
        texts << (figure.label.isEmpty() ? shownFigure(figure) : figure.label + u' ' + shownFigure(figure));
    }
    if (figures.size() > Shown)
        texts << QStringLiteral("…（共 %1 个）").arg(figures.size());
    return texts.join(QStringLiteral("  "));
}

void CaptureListModel::setRows(const QVector<CaptureRow>& rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int CaptureListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CaptureListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CaptureListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const CaptureRow& row = rowAt(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case TimeColumn:
            return QDateTime::fromMSecsSinceEpoch(row.msecs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        case FiguresColumn: {
            if (!row.read)
                return QStringLiteral("（未能读取）");
            return figuresLine(row.figures);
        }
        case ChangedColumn:
            return row.changed ? QStringLiteral("● 变化") : QString();
        }
    }
    if (role == Qt::ForegroundRole && row.changed)
        return QBrush(QColor(0xc0, 0x30, 0x20));
    return {};
}

QVariant CaptureListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimeColumn:
        return QStringLiteral("时间");
    case FiguresColumn:
        return QStringLiteral("数字");
    case ChangedColumn:
        return QStringLiteral("变化");
    }
    return {};
}

} // namespace korvane
