#pragma once

// The kit's built-in icons and the asset source that serves them to the framework by path.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "frame/platform.h"

namespace zorv_ui {

// One of the 54 built-in icons; each is drawn from "icons/" + name + ".svg".
class IconName {
 public:
  enum Value : uint8_t {
    Graph,
    Worktrees,
    Stash,
    Remote,
    Tag,
    Fetch,
    Pull,
    Push,
    Branch,
    ChevronDown,
    ChevronRight,
    ChevronUp,
    ArrowLeft,
    ArrowRight,
    Sidebar,
    Plus,
    Minus,
    Discard,
    Check,
    File,
    Folder,
    Inbox,
    Mark,
    Search,
    Local,
    Detached,
    ChevronsUpDown,
    Download,
    Sliders,
    Spinner,
    Close,
    Alert,
    FolderOpen,
    FileRust,
    FileToml,
    FileMarkdown,
    FileJson,
    FileYaml,
    FileJs,
    FileTs,
    FileCode,
    FileCss,
    FilePython,
    FileGo,
    FileShell,
    FileImage,
    FileLock,
    FileGit,
    FileC,
    FileText,
    FileDatabase,
    FileArchive,
    FileRuby,
    FileJava,
  };
  static constexpr size_t kCount = 54;

  constexpr IconName(Value value) : value_(value) {}   // NOLINT: a value names an icon
  constexpr operator Value() const { return value_; }  // NOLINT: switches over icons

  std::string_view name() const;  // "graph"
  std::string_view path() const;  // "icons/graph.svg"
  const frame::SharedString& shared_path() const;
  // The icon's SVG document (static data).
  std::span<const uint8_t> svg() const;

  // Every icon, in order.
  static std::span<const IconName> all();

 private:
  Value value_;
};

// Serves the icons: the SVG of each icon path (exact bytes), nothing for any other path.
class Assets final : public frame::AssetSource {
 public:
  std::optional<frame::AssetBytes> load(std::string_view path) const override;
  // The icon paths that begin with `prefix`, in IconName order.
  std::vector<frame::SharedString> list(std::string_view prefix) const override;
};

// What the application hands the framework when it creates the App.
std::shared_ptr<frame::AssetSource> assets();

}  // namespace zorv_ui
