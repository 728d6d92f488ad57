#include "res/DocumentString.h"

QString DocumentString::Field(Index index)
{
    return QString::fromLatin1(text).split(QLatin1Char('\n')).value(index);
}

QString DocumentString::UntitledTitle()
{
    const QString name = Field(DocName);
    return name.isEmpty() ? QStringLiteral("Untitled") : name;
}

QStringList DocumentString::SaveAsFilters()
{
    return {Field(FilterName), QStringLiteral("All Files (*.*)")};
}
