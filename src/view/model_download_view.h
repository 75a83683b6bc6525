#pragma once

#include <QString>
#include <QtGlobal>

namespace ambrel {

// What a missing model's download looks like under its chip.
struct ModelDownloadView {
    enum class Stage { Offer, Running, Failed };
    Stage stage = Stage::Offer;
    qint64 size = -1;  // as the server told it, or the catalogue before; -1: unknown
    qint64 received = 0;
    qint64 total = -1;
    QString error;  // Failed: why

    bool operator==(const ModelDownloadView&) const = default;
};

}  // namespace ambrel
