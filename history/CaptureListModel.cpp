/*
 * Shows captures as a table: setRows replaces the whole list under a model reset, and data turns
 * each CaptureRow into the text of six columns, tooltips, and a colour for rows where a condition
 * fired. The free helpers format a time, a picture state and a figures summary for these cells.
 */
#include "history/CaptureListModel.h"

#include "core/FigureFormat.h"

#include <QBrush>
#include <QColor>
#include <QStringList>

#include <algorithm>

namespace korvane {

const QString CaptureListModel::UnprovenMark = QStringLiteral("▲ 未证实");
const QString CaptureListModel::NotReloadedMark = QStringLiteral("▲ 网页没有重新载入");

QString shownTime(qint64 msecs)
{
    // The milliseconds are shown in local time, to the second.
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString pictureMark(const std::optional<PictureState>& picture)
{
    // No picture state, like a kept picture, needs no mark.
    if (!picture)
        return QString();
    switch (*picture) {
    case PictureState::Kept:
        return QString();
    case PictureState::NotWritten:
        return QStringLiteral("截图没有写成");
    case PictureState::Cleared:
        return QStringLiteral("截图已清理");
    case PictureState::NotKept:
        return QStringLiteral("截图没有存进历史");
    }
    // Reached only for a value outside the enumerators.
    return QString();
}

QString figuresLine(const QList<Figure>& figures)
{
    // A page of thousands of figures lists the first ones: a cell shows no more anyway.
    constexpr int Shown = 12;
    QStringList texts;
    for (qsizetype i = 0; i < std::min<qsizetype>(figures.size(), Shown); ++i)
        texts << labelledFigure(figures[i]);
    // Past 12 the total is added: 30 figures show the first 12, then "…（共 30 个）".
    if (figures.size() > Shown)
        texts << QStringLiteral("…（共 %1 个）").arg(figures.size());
    return texts.join(QStringLiteral("  "));
}

namespace {

// What the capture's text gave, figure by figure: the label, the value conditions and charts use, the
// unit, and the text it was read from, so a user sees why a condition did or did not fire.
QString figuresDetail(const QList<Figure>& figures)
{
    if (figures.isEmpty())
        return QStringLiteral("这次截图的文字里没有读到数字。");
    // As many as a tooltip shows on a screen.
    constexpr int Shown = 20;
    QStringList lines{QStringLiteral("这次截图读到的数字：")};
    for (qsizetype i = 0; i < std::min<qsizetype>(figures.size(), Shown); ++i) {
        const Figure& figure = figures[i];
        // The value is written without its unit and with the decimals a unitless value implies, so
        // it reads apart from the page's own form shown after 原文.
        QString line = (figure.label.isEmpty() ? QStringLiteral("（无标签）") : figure.label) +
                       QStringLiteral("　值 ") +
                       formatFigure(figure.value, QString(), impliedDecimals(figure.value, QString()));
        line += figure.unit.isEmpty() ? QStringLiteral("　无单位") : QStringLiteral("　单位 ") + figure.unit;
        if (!figure.currency.isEmpty())
            line += QStringLiteral("（%1）").arg(figure.currency);
        line += QStringLiteral("　原文“%1”").arg(shownSource(figure));
        lines << line;
    }
    if (figures.size() > Shown)
        lines << QStringLiteral("…（共 %1 个）").arg(figures.size());
    return lines.join(u'\n');
}

} // namespace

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
    // A row past the end gets no data.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const CaptureRow& row = rowAt(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case TimeColumn:
            return shownTime(row.msecs);
        case FiguresColumn: {
            // A load failure wins over everything else the row holds; a row that was not read
            // comes next.
            if (!row.loadFailure.isEmpty())
                return row.loadFailure;
            if (!row.read)
                return QStringLiteral("（未能读取）");
            return figuresLine(row.figures);
        }
        case ChangedColumn:
            return row.changed ? QStringLiteral("变化") : QString();
        case ReasonColumn:
            return row.alertReason;
        case FrameColumn:
            // A frame that was never reloaded is marked before one that is merely unproven.
            return row.notReloaded ? NotReloadedMark : row.unproven ? UnprovenMark : QString();
        case PictureColumn:
            return pictureMark(row.picture);
        }
    }
    if (role == Qt::ToolTipRole) {
        QStringList tips;
        // The figures detail belongs to the figures cell only; the frame warnings below go into
        // every cell's tooltip.
        if (index.column() == FiguresColumn && row.read)
            tips << figuresDetail(row.figures);
        if (row.notReloaded)
            tips << QStringLiteral("这一次网页没有重新载入（网页拒绝离开、服务器没有回答或中止了载入）："
                                   "截下的是之前载入的画面。");
        else if (row.unproven)
            tips << QStringLiteral(
                "截图时未能证实这是网页重新加载并滚动之后画出的画面：截下的是当时窗格里最新的画面。");
        // Tips are parted by a blank line, and no tip gives no tooltip.
        return tips.isEmpty() ? QVariant() : QVariant(tips.join(QStringLiteral("\n\n")));
    }
    // Rows read alike; one where a condition fired stands out.
    if (role == Qt::ForegroundRole && !row.alertReason.isEmpty())
        return QBrush(QColor(0xc0, 0x30, 0x20));
    return {};
}

QVariant CaptureListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and other roles are left to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimeColumn:
        return QStringLiteral("时间");
    case FiguresColumn:
        return QStringLiteral("数字");
    case ChangedColumn:
        return QStringLiteral("变化");
    case ReasonColumn:
        return QStringLiteral("提醒原因");
    case FrameColumn:
        return QStringLiteral("画面");
    case PictureColumn:
        return QStringLiteral("截图");
    }
    // A section past the last column has no title.
    return {};
}

} // namespace korvane
