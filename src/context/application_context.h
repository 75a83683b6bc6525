#pragma once

#include "utils/app_paths.h"

#include <QObject>

namespace ambrel {

// Creates, owns and wires every store and service of the running application.
class ApplicationContext : public QObject {
    Q_OBJECT
public:
    explicit ApplicationContext(QObject* parent = nullptr);

    const AppPaths paths;
    const QString bundled_dir;
};

}  // namespace ambrel
