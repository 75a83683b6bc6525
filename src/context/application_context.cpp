#include "context/application_context.h"

#include "utils/install_layout.h"

namespace ambrel {

ApplicationContext::ApplicationContext(QObject* parent)
    : QObject(parent),
      paths(AppPaths::resolve()),
      bundled_dir(install_layout::bundled_models_dir())
{
}

}  // namespace ambrel
