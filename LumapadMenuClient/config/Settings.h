#pragma once

#include <QString>
#include <map>
#include <optional>
#include <utility>

#include "config/EnvKeys.h"
#include "config/EnvStore.h"
#include "config/Preferences.h"
#include "ports/InstalledFiles.h"
#include "ports/PreferenceStore.h"
#include "ports/SystemInfo.h"

namespace lumapad {

// The user's choices: the switches kept in the preference store, the backend's folder, and the
// backend's .env inside it. Main thread only; a job on the worker that needs the .env carries
// envPath() instead.
class Settings {
  public:
    // The stored names: the preference files of earlier versions use them.
    struct PreferenceKey {
        static inline const QString autoConnectEnabled = QStringLiteral("autoConnectEnabled");
        static inline const QString keepAwakeEnabled = QStringLiteral("keepAwakeEnabled");
        static inline const QString connectionMode = QStringLiteral("connectionMode");
        static inline const QString connectionNoticesEnabled =
            QStringLiteral("connectionNoticesEnabled");
        // The last folder that held a backend, absolute: where an installed program started
        // without LUMAPAD_REPO_PATH finds it again.
        static inline const QString rememberedRepoPath = QStringLiteral("rememberedRepoPath");
    };

    Settings(PreferenceStore& preferences, const SystemInfo& system, RepoPathChoice repo);

    static RepoPathChoice resolveRepoPath(const SystemInfo& system, const InstalledFiles& files,
                                          const PreferenceStore& preferences);

    // The switches; each is on until the user switches it off.
    bool isAutoConnectEnabled() const;
    bool isKeepAwakeEnabled() const;
    bool isOfficialConnectionMode() const;
    bool isConnectionNoticesEnabled() const;
    void setAutoConnectEnabled(bool enabled);
    void setKeepAwakeEnabled(bool enabled);
    void setOfficialConnectionMode(bool official);
    void setConnectionNoticesEnabled(bool enabled);

    // The backend's folder: set at construction, changed only when the user chooses another.
    const QString& repoPath() const { return repoPath_; }
    RepoPathSource repoPathSource() const { return repoPathSource_; }
    // Works with the backend in `folder` (absolute, checked) from now on, and remembers it.
    void chooseRepoPath(const QString& folder);
    // Stores repoPath as the remembered folder when it holds a backend.
    void rememberRepoPath();

    // "cd <repo> && source .venv/bin/activate && <client subcommand>".
    QString backendCommandLine(const QString& subcommand) const;

    // The backend's .env.
    QString envPath() const { return repoPath_ + QStringLiteral("/.env"); }
    std::optional<QString> loadEnvValue(const QString& key) const;
    // The key's value, else its legacy key's.
    std::optional<QString> loadEnvValue(const EnvKey& key) const;
    // The whole text, for a reader of several keys (one read of the file).
    std::optional<QString> loadEnvText() const;
    std::pair<bool, QString> saveEnvValues(const std::map<QString, QString>& values);
    // The values chosen from the file as the save reads it.
    std::pair<bool, QString> saveEnvValues(const EnvValuesFor& valuesFor);

  private:
    PreferenceStore& preferences_;
    const SystemInfo& system_;
    QString repoPath_;
    RepoPathSource repoPathSource_;
};

}  // namespace lumapad
