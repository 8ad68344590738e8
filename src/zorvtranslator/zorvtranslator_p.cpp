// Copyright (c) ZORV framework authors.
#include "zorvtranslator_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstring>

namespace ZORV {

namespace {

// A view of a C string as a QByteArray without copying it; the hash finds it like any owning key.
QByteArray rawView(const char* text)
{
    return text ? QByteArray::fromRawData(text, qsizetype(std::strlen(text))) : QByteArray();
}

QByteArray utf8Member(const QJsonObject& object, QLatin1String name)
{
    // toString() gives an empty string for a missing member and for any value that is not a string.
    return object.value(name).toString().toUtf8();
}

} // namespace

Translator::Translator(QObject* parent)
    : QTranslator(parent)
{ }

void Translator::setTranslationCatalog(const TranslationCatalog& catalog)
{
    m_catalog = catalog;
    m_md5Sum.clear();
    isoCodeChanged(translationLocale());
}

bool Translator::setTranslationDataJson(const QByteArray& jsonData, const QByteArray& md5Sum, bool bCompressed)
{
    if (md5Sum == m_md5Sum)
        return true;

    const QByteArray data = bCompressed ? qUncompress(jsonData) : jsonData;
    const QJsonObject top = QJsonDocument::fromJson(data).object();
    const QJsonValue translations = top.value(QLatin1String("translations"));
    if (top.isEmpty() || !translations.isArray())
        return false;

    const QJsonArray array = translations.toArray();
    m_catalog.clear();
    m_catalog.reserve(array.size());
    for (const QJsonValue& element : array) {
        // An element that is not an object reads as an empty object: an entry with every field empty.
        const QJsonObject object = element.toObject();
        TranslationEntry entry;
        entry.isoCode = utf8Member(object, QLatin1String("isoCode"));
        entry.context = utf8Member(object, QLatin1String("context"));
        entry.key = utf8Member(object, QLatin1String("key"));
        entry.disambiguation = utf8Member(object, QLatin1String("disambiguation"));
        entry.translation = object.value(QLatin1String("translation")).toString();
        m_catalog.append(std::move(entry));
    }
    m_md5Sum = md5Sum;
    isoCodeChanged(translationLocale());
    return false;
}

void Translator::isoCodeChanged(const QByteArray& isoCode)
{
    m_translationLookup.clear();
    for (const TranslationEntry& entry : qAsConst(m_catalog)) {
        if (entry.isoCode == isoCode)
            m_translationLookup[entry.context][entry.key][entry.disambiguation] = entry.translation;
    }
}

QString Translator::translate(const char* context, const char* sourceText, const char* disambiguation, int n) const
{
    if (n != -1)
        return QString();

    const auto contextIt = m_translationLookup.constFind(rawView(context));
    if (contextIt == m_translationLookup.cend())
        return QString();
    const auto keyIt = contextIt->constFind(rawView(sourceText));
    if (keyIt == contextIt->cend())
        return QString();
    const auto translationIt = keyIt->constFind(rawView(disambiguation));
    if (translationIt == keyIt->cend())
        return QString();
    return *translationIt;
}

} // namespace ZORV
