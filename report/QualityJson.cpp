// The data-quality report as JSON, written piece by piece: the rows through a document tree,
// the record list (a region's runs to a hundred thousand records) in batches that a few
// threads make while the calling thread hands the made ones over in order.
#include "report/QualityJson.h"

#include "platform/common/OrderedPipeline.h"
#include "platform/common/Parallel.h"
#include "report/FunnelOutput.h"
#include "report/JsonString.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelor {

namespace {

QJsonObject rowJson(const QualityRow& row, bool keyed) {
    QJsonObject indicators;
    for (int i = 0; i < kQualityCount; ++i)
        indicators.insert(qualityKey(Quality(i)), row.counts[size_t(i)]);
    const QString band = row.band();
    return {
        {QStringLiteral("key"), keyed && !row.key.isEmpty() ? QJsonValue(row.key) : QJsonValue()},
        {QStringLiteral("name"), row.name},
        {QStringLiteral("deaths"), row.deaths},
        {QStringLiteral("indicators"), indicators},
        {QStringLiteral("band"), band.isEmpty() ? QJsonValue() : QJsonValue(band)}};
}

// Writes records as JSON objects, each but the first after a comma.
class RecordsJson {
public:
    void append(std::string& out, const QualityRecords& records, qsizetype i) {
        static const std::string_view names[QualityRecords::kFields] = {
            "{\"s1\":", ",\"n1\":",        ",\"d1\":",          ",\"name\":", ",\"r1\":",
            ",\"r2\":", ",\"territory\":", ",\"institution\":", ",\"code\":"};
        if (i > 0)
            out += ',';
        for (int k = 0; k < QualityRecords::kFields; ++k) {
            out += names[k];
            appendJsonString(out, records.text(i, QualityRecords::Field(k)));
        }
        const QualityFlags flags = records.flags(i);
        auto it = m_reasons.find(flags);
        if (it == m_reasons.end()) {
            std::string list = ",\"reasons\":[";
            const QStringList words =
                QualityRecord{{}, {}, {}, {}, {}, {}, {}, {}, {}, flags}.reasons();
            for (qsizetype k = 0; k < words.size(); ++k) {
                if (k > 0)
                    list += ',';
                appendJsonString(list, words[k].toUtf8());
            }
            list += "]}";
            it = m_reasons.emplace(flags, std::move(list)).first;
        }
        out += it->second;
    }

private:
    // The reasons of each set of flags met, as a JSON array.
    std::unordered_map<QualityFlags, std::string> m_reasons;
};

} // namespace

void writeQualityJson(const QualityReport& report,
                      const std::function<void(QByteArrayView)>& write) {
    QualityReport head;
    head.period = report.period;
    head.by = report.by;
    head.rows = report.rows;
    head.total = report.total;
    const QByteArray document = QJsonDocument(qualityJson(head)).toJson(QJsonDocument::Compact);
    // {..., "records": []} → the records written in place of the empty array.
    const QByteArrayView empty = "\"records\":[]";
    const qsizetype at = document.lastIndexOf(empty);
    if (at < 0) {
        write(document);
        return;
    }
    write(document.left(at) + "\"records\":[");

    // The records in batches, each a piece of its own: a few threads make them while this
    // one hands the made ones over in order, at most a window of them ahead.
    const QualityRecords& records = report.records;
    constexpr qsizetype kBatch = 4096;
    const qsizetype batches = (records.size() + kBatch - 1) / kBatch;
    const auto make = [&](RecordsJson& json, std::string& piece, qsizetype batch) {
        piece.clear();
        const qsizetype from = batch * kBatch;
        for (qsizetype i = from; i < std::min(records.size(), from + kBatch); ++i)
            json.append(piece, records, i);
    };
    // Making the text takes most of the time, the writing little: several makers beside
    // this thread, which writes the pieces in order; at most a few pieces ahead.
    const size_t makers = batches < 2 ? 0 : pieceMakerThreads();
    if (makers < 2) {
        RecordsJson json;
        std::string piece;
        for (qsizetype batch = 0; batch < batches; ++batch) {
            make(json, piece, batch);
            write(QByteArrayView(piece.data(), qsizetype(piece.size())));
        }
    } else {
        struct Piece {
            qsizetype batch = 0;
            std::string text;
        };
        using Pipeline = OrderedPipeline<Piece>;
        std::vector<RecordsJson> json(makers);
        std::vector<Piece> pieces(2 * makers);
        const auto number = [&](Pipeline::Feed& feed) {
            for (qsizetype batch = 0; batch < batches; ++batch) {
                feed.next().batch = batch;
                feed.push();
            }
        };
        Pipeline::run(
            pieces, number,
            {{[&](Piece& p, size_t maker) { make(json[maker], p.text, p.batch); }, makers},
             {[&](Piece& p, size_t) {
                  write(QByteArrayView(p.text.data(), qsizetype(p.text.size())));
              },
              0}});
    }
    const QByteArray tail = ']' + document.mid(at + empty.size()) + '\n';
    write(tail);
}

QByteArray qualityJsonText(const QualityReport& report) {
    QByteArray text;
    writeQualityJson(report, [&](QByteArrayView piece) { text.append(piece); });
    return text;
}

QJsonObject qualityJson(const QualityReport& report) {
    QJsonArray rows;
    for (const QualityRow& row : report.rows)
        rows.append(rowJson(row, true));
    QJsonArray records;
    for (const QualityRecord& r : report.records)
        records.append(
            QJsonObject{{QStringLiteral("s1"), r.s1},
                        {QStringLiteral("n1"), r.n1},
                        {QStringLiteral("d1"), r.d1},
                        {QStringLiteral("name"), r.name},
                        {QStringLiteral("r1"), r.r1},
                        {QStringLiteral("r2"), r.r2},
                        {QStringLiteral("territory"), r.territory},
                        {QStringLiteral("institution"), r.institution},
                        {QStringLiteral("code"), r.code},
                        {QStringLiteral("reasons"), QJsonArray::fromStringList(r.reasons())}});
    return {{QStringLiteral("period"), report.period},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("total"), rowJson(report.total, false)},
            {QStringLiteral("records"), records},
            {QStringLiteral("funnel"), funnelJson(funnelPlot(report))}};
}

} // namespace zelor
