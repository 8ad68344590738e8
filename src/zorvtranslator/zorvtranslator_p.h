// Copyright (c) ZORV framework authors. The dynamic translator behind ZORV::setTranslationCatalog and
// ZORV::setTranslationDataJson; internal to the library.
#pragma once

#include "zorvtranslator.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTranslator>

namespace ZORV {

/**
 * A QTranslator that keeps a catalogue of entries of every ISO code and answers Qt's translation requests from
 * the entries of one ISO code only. Installed last, so Qt asks it before every .qm catalogue.
 *
 * The catalogue and the lookup may only be replaced while no other thread translates; translate() itself only
 * reads and may run in any thread.
 */
class Translator : public QTranslator
{
    Q_OBJECT

public:
    explicit Translator(QObject* parent);

    /// Replaces the catalogue, forgets the stored MD5 sum and rebuilds the lookup for the current ISO code.
    void setTranslationCatalog(const TranslationCatalog& catalog);

    /// See ZORV::setTranslationDataJson: true only when @p md5Sum equals the sum of the last document read.
    bool setTranslationDataJson(const QByteArray& jsonData, const QByteArray& md5Sum, bool bCompressed);

    /// Rebuilds the lookup from the entries whose ISO code equals @p isoCode byte for byte (no language fallback).
    void isoCodeChanged(const QByteArray& isoCode);

    /// A null string for plural requests (@p n != -1) and for texts without an entry, so that Qt asks the next
    /// translator; otherwise the entry's translation. Null pointers are looked up as empty texts.
    QString translate(
        const char* context, const char* sourceText, const char* disambiguation = nullptr, int n = -1) const override;

private:
    using DisambiguationHash = QHash<QByteArray, QString>;
    using KeyHash = QHash<QByteArray, DisambiguationHash>;

    QHash<QByteArray, KeyHash> m_translationLookup;
    TranslationCatalog m_catalog;
    QByteArray m_md5Sum;
};

} // namespace ZORV
