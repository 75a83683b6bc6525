#pragma once

#include <QMainWindow>

namespace ambrel {

class ApplicationContext;

// The application's single window.
class RecorderWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit RecorderWindow(ApplicationContext* context, QWidget* parent = nullptr);

private:
    ApplicationContext* context_;
};

}  // namespace ambrel
