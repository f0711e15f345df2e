/*
 * Builds the 提醒条件 dialog for one watch: a list of the alerts/rules entries that concern the
 * watch's page, and a form of figure, kind, value and hours that appends a condition. Every change
 * goes through Settings: add and removeSelected only write Option::AlertRules, and fill rebuilds
 * the list when that option reports a change or the history records a capture. Each list item
 * keeps its entry's index among all entries read from alerts/rules, which removeSelected hands
 * back to withoutEntry. showKindFields fits the value field, its unit and the earlier-day note to
 * the chosen kind and figure.
 */
#include "history/AlertRulesDialog.h"

#include "core/AlertRules.h"
#include "core/Clock.h"
#include "core/Handlers.h"
#include "core/PageAddress.h"
#include "core/Settings.h"
#include "core/TrackedFigures.h"
#include "history/CaptureListModel.h"
#include "history/HistoryStore.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace korvane {

namespace {

// The page as the user knows it: host and path, never a login the address carries.
QString shownPage(const QString& page)
{
    // An address QUrl cannot read, or one without a host, is shown as pageWithoutLogin gives it.
    const QUrl url(page.trimmed());
    if (!url.isValid() || url.host().isEmpty())
        return pageWithoutLogin(page.trimmed());
    return url.toString(QUrl::RemoveScheme | QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .mid(2);
}

// A condition that has fired stands out from the quiet ones.
const QColor FiredColour(0xb0, 0x30, 0x20);

} // namespace

AlertRulesDialog::AlertRulesDialog(const HistoryStore& history, const ConditionsWatch& watch, QWidget* parent)
    : QDialog(parent), m_history(history), m_watch(watch)
{
    setWindowTitle(QStringLiteral("提醒条件 - %1").arg(watch.caption));
    m_target =
        new QLabel(watch.page.trimmed().isEmpty()
                       ? QStringLiteral("监视：%1　（不知道它的网页，无法设置提醒条件）").arg(watch.caption)
                       : QStringLiteral("监视：%1　网页：%2").arg(watch.caption, shownPage(watch.page)),
                   this);
    m_target->setWordWrap(true);
    // Plain text keeps a caption or address from being read as rich text.
    m_target->setTextFormat(Qt::PlainText);
    // The tooltip carries the whole address, query included, only without its login.
    m_target->setToolTip(pageWithoutLogin(watch.page.trimmed()));
    m_rules = new QListWidget(this);
    m_rules->setSelectionMode(QAbstractItemView::SingleSelection);
    // An entry of any length is read whole.
    m_rules->setWordWrap(true);
    m_rules->setTextElideMode(Qt::ElideNone);
    m_rules->setResizeMode(QListView::Adjust);

    m_figure = new QComboBox(this);
    // A label is what a rule stores as its figure; when several keys share one label, the first
    // key's caption names it.
    for (const QString& key : watch.figureKeys) {
        const std::optional<KeyParts> parts = keyParts(key);
        // A figure without a label cannot be named by one.
        if (parts && !parts->label.isEmpty() && m_figure->findData(parts->label) < 0)
            m_figure->addItem(keyCaption(key), parts->label);
    }
    m_kind = new QComboBox(this);
    for (RuleKind kind : ruleKinds())
        m_kind->addItem(ruleKindCaption(kind), int(kind));
    m_value = new QDoubleSpinBox(this);
    m_unit = new QLabel(this);
    m_hours = new QLineEdit(this);
    m_hours->setPlaceholderText(QStringLiteral("时段，如 08:00-23:00（可不填）"));
    // The hint is read whole.
    m_hours->setMinimumWidth(m_hours->fontMetrics().horizontalAdvance(m_hours->placeholderText()) +
                             2 * m_hours->fontMetrics().averageCharWidth() + 8);
    m_earlierDayNote = new QLabel(
        QStringLiteral("这个监视还没有今天以前的记录：有了前一天的截图后，这个条件才会提醒。"), this);
    m_earlierDayNote->setWordWrap(true);
    m_add = new QPushButton(QStringLiteral("添加"), this);
    // A rule is stored against the page, so adding needs both a labelled figure and a known page.
    m_add->setEnabled(m_figure->count() > 0 && !watch.page.trimmed().isEmpty());
    if (m_figure->count() == 0)
        m_add->setToolTip(QStringLiteral("这个网页还没有读出带名称的数字，无法设置提醒条件。"));
    m_remove = new QPushButton(QStringLiteral("删除"), this);
    m_remove->setEnabled(false);
    connect(m_add, &QPushButton::clicked, this, guarded([this] { add(); }));
    connect(m_remove, &QPushButton::clicked, this, guarded([this] { removeSelected(); }));
    connect(m_rules, &QListWidget::itemSelectionChanged, this,
            guarded([this] { m_remove->setEnabled(!m_rules->selectedItems().isEmpty()); }));
    connect(m_kind, &QComboBox::currentIndexChanged, this, guarded([this] { showKindFields(); }));
    connect(m_figure, &QComboBox::currentIndexChanged, this, guarded([this] { showKindFields(); }));
    connect(&Settings::instance(), &Settings::changed, this, [this](const QString& key) {
        // Only a change to the rules refills the list; other settings leave it as it is.
        if (key == QLatin1String(Option::AlertRules.key))
            runHandler([this] { fill(); });
    });
    // A capture's reason is kept just after it is recorded: read once both are done. A capture moves no
    // entry, so the row the user chose stays chosen.
    connect(&history, &HistoryStore::captureRecorded, this, guarded([this] {
        // The chosen row is found again by the entry index in its data, not by its row number,
        // because fill rebuilds every item and disables removal; setCurrentRow selects it again.
        const QList<QListWidgetItem*> selected = m_rules->selectedItems();
        const QVariant chosen = selected.isEmpty() ? QVariant() : selected.first()->data(Qt::UserRole);
        fill();
        for (int row = 0; chosen.isValid() && row < m_rules->count(); ++row) {
            if (m_rules->item(row)->data(Qt::UserRole) == chosen)
                m_rules->setCurrentRow(row);
        }
    }),
            Qt::QueuedConnection);

    auto* editors = new QHBoxLayout;
    editors->addWidget(m_figure);
    editors->addWidget(m_kind);
    editors->addWidget(m_value);
    editors->addWidget(m_unit);
    editors->addWidget(m_hours, 1);
    editors->addWidget(m_add);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_target);
    auto* hint =
        new QLabel(QStringLiteral("这个网页的数字满足下列任一条件时才提醒（没有条件时照旧提醒）："), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addWidget(m_rules, 1);
    layout->addWidget(m_remove, 0, Qt::AlignRight);
    layout->addLayout(editors);
    layout->addWidget(m_earlierDayNote);
    // The form is ready to add: the list is only looked at until a row is clicked.
    setTabOrder(m_figure, m_kind);
    setTabOrder(m_kind, m_value);
    setTabOrder(m_value, m_hours);
    setTabOrder(m_hours, m_add);
    setTabOrder(m_add, m_rules);
    setTabOrder(m_rules, m_remove);
    m_figure->setFocus();
    resize(720, 400);
    // showKindFields runs before the dialog shows, so the value field, unit and note already suit
    // the first kind and figure.
    showKindFields();
    fill();
}

// The unit of the first figure key with this label; empty when the page shows no such figure.
QString AlertRulesDialog::unitOf(const QString& label) const
{
    for (const QString& key : m_watch.figureKeys) {
        if (const std::optional<KeyParts> parts = keyParts(key); parts && parts->label == label)
            return parts->unit;
    }
    return QString();
}

void AlertRulesDialog::showKindFields()
{
    const RuleKind kind = RuleKind(m_kind->currentData().toInt());
    const std::optional<RuleValueTraits>& value = ruleKindTraits(kind).value;
    m_value->setVisible(value.has_value());
    // A unit the kind fixes wins; an empty one means the value is in the figure's own unit, looked
    // up by the chosen label.
    const QString unit = !value                  ? QString()
                         : value->unit.isEmpty() ? unitOf(m_figure->currentData().toString())
                                                 : value->unit.toString();
    m_unit->setText(unit);
    m_unit->setVisible(!unit.isEmpty());
    // Shown only for kinds that read earlier days, and only while the history holds no capture of
    // this watch before today's midnight.
    m_earlierDayNote->setVisible(
        kindReadsEarlierDays(kind) &&
        !m_history.capturedBefore(m_watch.page, m_watch.id, Clock::now().date().startOfDay()));
    if (!value)
        return;
    // A value already typed stays when it suits the kind: 高于 after 低于 keeps the amount.
    if (m_value->minimum() == value->formLeast && m_value->maximum() == value->formMost)
        return;
    // A new range resets the decimals and starts the field at the kind's start value; setRange
    // alone would only clamp the old value.
    m_value->setDecimals(value->formDecimals);
    m_value->setRange(value->formLeast, value->formMost);
    m_value->setValue(value->formStart);
}

void AlertRulesDialog::fill()
{
    m_rules->clear();
    // Each item keeps i, not its row: rules of other pages get no row, so rows and entries part
    // ways.
    const QList<RuleEntry> entries = readRules(Settings::instance().value(Option::AlertRules));
    const QList<KeptAlert> alerts = m_history.keptAlerts(m_watch.page, m_watch.id);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const RuleEntry& entry = entries[i];
        QString text;
        QString firing;
        if (!entry.rule) {
            // An entry that is no rule is listed whatever page it was meant for, numbered from 1,
            // with its problem and the text written for it.
            text = QStringLiteral("第 %1 条没有生效：%2。\n设置文件里写的是：%3")
                       .arg(i + 1)
                       .arg(entry.problem, entry.written);
        } else if (rulesOfPage({entry}, m_watch.page).isEmpty()) {
            continue;
        } else {
            const AlertRule& rule = *entry.rule;
            const QString unit = unitOf(rule.figure);
            text = rule.figure + QLatin1Char(' ') + ruleCaption(rule, unit);
            if (m_figure->findData(rule.figure) < 0)
                text += QStringLiteral("（网页上没有这个数字）");
            // The first kept alert whose reason shows this rule firing gives the last-firing line;
            // when none does, firing stays empty and the row is drawn plainly.
            for (const KeptAlert& alert : alerts) {
                if (firing = firingOf(alert.reason, rule, unit); !firing.isEmpty()) {
                    text += QStringLiteral("\n上次提醒：%1　%2")
                                .arg(shownTime(alert.at.toMSecsSinceEpoch()), firing);
                    break;
                }
            }
        }
        auto* item = new QListWidgetItem(text, m_rules);
        item->setData(Qt::UserRole, qlonglong(i));
        if (!firing.isEmpty()) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
            item->setForeground(QBrush(FiredColour));
        }
    }
    // Clearing the list dropped any selection, so removal waits for a new one.
    m_remove->setEnabled(false);
}

void AlertRulesDialog::add()
{
    AlertRule rule;
    // Stored without its login, so credentials the address carries do not end up in alerts/rules.
    rule.page = pageWithoutLogin(m_watch.page.trimmed());
    rule.figure = m_figure->currentData().toString();
    rule.when = RuleKind(m_kind->currentData().toInt());
    // Kinds without a value store 0, whatever the hidden field still holds.
    rule.value = kindTakesValue(rule.when) ? m_value->value() : 0;
    // A percentage of 0 is refused, since its sign tells whether the figure trails or leads.
    if ((rule.when == RuleKind::VsYesterday || rule.when == RuleKind::VsWeek) && rule.value == 0)
        throw Error(QStringLiteral("百分比不能为 0：负数为落后，正数为领先。"));
    // Empty hours leave rule.hours unset; text readHours cannot read is refused rather than
    // dropped.
    if (!m_hours->text().trimmed().isEmpty()) {
        rule.hours = readHours(m_hours->text());
        if (!rule.hours)
            throw Error(QStringLiteral("时段应写作 08:00-23:00。"));
    }
    Settings& settings = Settings::instance();
    // Nothing here refills the list: the Settings::changed connection made in the constructor does
    // that once the option is reported changed.
    settings.setValue(Option::AlertRules, withRuleAdded(settings.value(Option::AlertRules), rule));
}

void AlertRulesDialog::removeSelected()
{
    const QList<QListWidgetItem*> selected = m_rules->selectedItems();
    if (selected.isEmpty())
        return;
    Settings& settings = Settings::instance();
    // A faulty element is removed the same way as a condition, since both rows carry their entry
    // index.
    settings.setValue(Option::AlertRules, withoutEntry(settings.value(Option::AlertRules),
                                                       selected.first()->data(Qt::UserRole).toLongLong()));
}

} // namespace korvane
