#include "history/AlertRulesDialog.h"

#include "core/AlertRules.h"
#include "core/Handlers.h"
#include "core/Settings.h"
#include "core/TrackedFigures.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

constexpr RuleKind Kinds[] = {RuleKind::Above, RuleKind::Below,     RuleKind::Rises,
                              RuleKind::Falls, RuleKind::ChangesBy, RuleKind::Still};

} // namespace

AlertRulesDialog::AlertRulesDialog(const QString& page, const QStringList& figureKeys, QWidget* parent)
    : QDialog(parent), m_page(page), m_figureKeys(figureKeys)
{
    setWindowTitle(QStringLiteral("提醒条件"));
    m_rules = new QListWidget(this);
    m_rules->setSelectionMode(QAbstractItemView::SingleSelection);

    m_figure = new QComboBox(this);
    for (const QString& key : figureKeys) {
        const std::optional<KeyParts> parts = keyParts(key);
        // A figure without a label cannot be named by one.
        if (parts && !parts->label.isEmpty() && m_figure->findData(parts->label) < 0)
            m_figure->addItem(keyCaption(key), parts->label);
    }
    m_kind = new QComboBox(this);
    for (RuleKind kind : Kinds)
        m_kind->addItem(ruleKindCaption(kind), int(kind));
    m_value = new QDoubleSpinBox(this);
    m_value->setRange(-1e12, 1e12);
    m_value->setDecimals(2);
    m_value->setToolTip(QStringLiteral("高于、低于：金额；变化超过：百分比；没有变化：分钟"));
    m_hours = new QLineEdit(this);
    m_hours->setPlaceholderText(QStringLiteral("时段，如 08:00-23:00（可不填）"));
    m_add = new QPushButton(QStringLiteral("添加"), this);
    m_remove = new QPushButton(QStringLiteral("删除"), this);
    connect(m_add, &QPushButton::clicked, this, guarded([this] { add(); }));
    connect(m_remove, &QPushButton::clicked, this, guarded([this] { removeSelected(); }));
    connect(&Settings::instance(), &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String(Option::AlertRules.key))
            runHandler([this] { fill(); });
    });

    auto* editors = new QHBoxLayout;
    editors->addWidget(m_figure);
    editors->addWidget(m_kind);
    editors->addWidget(m_value);
    editors->addWidget(m_hours, 1);
    editors->addWidget(m_add);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("这个网页的数字满足下列任一条件时才提醒（没有条件时照旧提醒）："), this));
    layout->addWidget(m_rules, 1);
    layout->addWidget(m_remove, 0, Qt::AlignRight);
    layout->addLayout(editors);
    resize(640, 360);
    fill();
}

QString AlertRulesDialog::unitOf(const QString& label) const
{
    for (const QString& key : m_figureKeys) {
        if (const std::optional<KeyParts> parts = keyParts(key); parts && parts->label == label)
            return parts->unit;
    }
    return QString();
}

void AlertRulesDialog::fill()
{
    m_rules->clear();
    const QList<RuleEntry> entries = readRules(Settings::instance().value(Option::AlertRules));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const RuleEntry& entry = entries[i];
        QString text;
        bool faulty = true;
        if (!entry.rule) {
            text = QStringLiteral("第 %1 条：%2，没有生效：%3").arg(i + 1).arg(entry.problem, entry.written);
        } else if (entry.rule->page != m_page.trimmed()) {
            continue;
        } else {
            const bool shown = m_figure->findData(entry.rule->figure) >= 0;
            text = entry.rule->figure + QLatin1Char(' ') + ruleCaption(*entry.rule, unitOf(entry.rule->figure));
            if (!shown)
                text += QStringLiteral("（网页上没有这个数字）");
            faulty = !shown;
        }
        auto* item = new QListWidgetItem(text, m_rules);
        item->setData(Qt::UserRole, qlonglong(i));
        if (faulty)
            item->setForeground(QBrush(QColor(0xc0, 0x30, 0x20)));
    }
}

void AlertRulesDialog::add()
{
    if (m_figure->currentIndex() < 0)
        throw Error(QStringLiteral("这个网页还没有读出带名称的数字，无法设置提醒条件。"));
    AlertRule rule;
    rule.page = m_page.trimmed();
    rule.figure = m_figure->currentData().toString();
    rule.when = RuleKind(m_kind->currentData().toInt());
    rule.value = m_value->value();
    if ((rule.when == RuleKind::ChangesBy || rule.when == RuleKind::Still) && rule.value <= 0)
        throw Error(QStringLiteral("“%1”的数值应大于 0。").arg(ruleKindCaption(rule.when)));
    if (!m_hours->text().trimmed().isEmpty()) {
        rule.hours = readHours(m_hours->text());
        if (!rule.hours)
            throw Error(QStringLiteral("时段应写作 08:00-23:00。"));
    }
    Settings& settings = Settings::instance();
    settings.setValue(Option::AlertRules, withRuleAdded(settings.value(Option::AlertRules), rule));
}

void AlertRulesDialog::removeSelected()
{
    const QListWidgetItem* item = m_rules->currentItem();
    if (!item)
        return;
    Settings& settings = Settings::instance();
    settings.setValue(Option::AlertRules,
                      withoutEntry(settings.value(Option::AlertRules), item->data(Qt::UserRole).toLongLong()));
}

} // namespace korvane
