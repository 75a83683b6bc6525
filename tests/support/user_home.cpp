#include "support/user_home.h"

#include "support/sound_file_fixture.h"
#include "support/standin_script.h"
#include "support/test_files.h"

namespace ambrel::test {

UserHome::UserHome()
{
    install_standin_set(libs);
}

void UserHome::model(const QString& name, int steps, int delay_ms, const QByteArray& text) const
{
    // Progress repeats one value: steps = 3 gives 50, 50, 50.
    Script script;
    script.segments = {{0, 100, " " + text}};
    script.progress = QList<int>(steps, 50);
    script.delay_ms = delay_ms;
    write_model(models() + "/" + name, script);
}

QString UserHome::audio(const QString& name) const
{
    // 32000 bytes make 16000 two-byte samples, each 0x0202 = 514, so not silence.
    const QString path = root.filePath("user/" + name);
    write_file(path, wav_bytes(16000, 1, 16, false, 32000, QByteArray(32000, '\x02')));
    return path;
}

}  // namespace ambrel::test
