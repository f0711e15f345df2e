#include "monitor/ScrolledChain.h"

#include <QJsonArray>
#include <QJsonObject>

namespace korvane {

// Both page scripts pass an element as {steps: [[selector, ...], ...], left: scrollLeft, top: scrollTop}.

std::optional<ScrolledChain> scrolledChainFromAnswer(const QVariant& chain)
{
    if (chain.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    ScrolledChain elements;
    for (const QVariant& entry : chain.toList()) {
        const QVariantMap fields = entry.toMap();
        ScrolledElement element;
        for (const QVariant& step : fields.value(QStringLiteral("steps")).toList()) {
            const QStringList selectors = step.toStringList();
            if (selectors.isEmpty())
                return std::nullopt;
            element.steps << selectors;
        }
        if (element.steps.isEmpty())
            return std::nullopt;
        element.offset =
            QPoint(fields.value(QStringLiteral("left")).toInt(), fields.value(QStringLiteral("top")).toInt());
        elements << element;
    }
    return elements;
}

QJsonArray scrolledChainJson(const ScrolledChain& chain)
{
    QJsonArray elements;
    for (const ScrolledElement& element : chain) {
        QJsonArray steps;
        for (const QStringList& selectors : element.steps)
            steps.append(QJsonArray::fromStringList(selectors));
        elements.append(QJsonObject{{QStringLiteral("steps"), steps},
                                    {QStringLiteral("left"), element.offset.x()},
                                    {QStringLiteral("top"), element.offset.y()}});
    }
    return elements;
}

QJsonObject restoreScrolledChainArgument(const ScrolledChain& chain)
{
    return QJsonObject{{QStringLiteral("chain"), scrolledChainJson(chain)}};
}

} // namespace korvane
