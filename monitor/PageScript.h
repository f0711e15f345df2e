#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace korvane {

// The call of one of the program's page scripts, resources/scripts/<name>.js, on its argument. Each file
// holds one function that takes a single argument and answers an object with named fields. The argument
// goes in as JSON, a literal that can only be data, never as code spliced into the script.
QString pageScriptCall(const QString& name, const QJsonObject& argument = {});

// The number in the field `name` of a script's answer; none when the answer is no object, or the field is
// missing or holds anything but a number.
std::optional<double> numberField(const QVariant& answer, const QString& name);

} // namespace korvane
