#include "player/player.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>

#include "base/handover.h"
#include "base/signal_mask.h"
#include "machine/cell_grid.h"
#include "machine/console.h"
#include "machine/vga.h"
#include "player/audio_output.h"
#include "player/list_screen.h"
#include "player/pattern_screen.h"
#include "player/player_keys.h"
#include "player/playlist.h"
#include "player/render_timeline.h"
#include "player/song.h"
#include "player/status_screen.h"
#include "player/wav_writer.h"
#include "terminal_link/terminal_capability.h"
#include "terminal_link/terminal_input.h"
#include "terminal_link/terminal_link.h"
#include "terminal_link/terminal_probe.h"
#include "terminal_link/terminal_session.h"
#include "terminal_link/terminal_text.h"
#include "terminal_render/terminal_renderer.h"

namespace quelt::player {

namespace {

constexpr int kVolumeStepMb = 200;
constexpr int kVolumeMinMb = -4000;
constexpr int kVolumeMaxMb = 1200;
constexpr uint64_t kScreenIntervalUs = 100000;

// Messages quote file names, which may hold any byte.
void Complain(const std::string& message) {
  std::fprintf(stderr, "dmp: %s\n", TerminalSafeText(message).c_str());
}

// A module file loaded and checked against the settings (the subsong asked
// for, a seek within the song); null, and `error` set to one line, when it
// cannot be played so.
std::unique_ptr<Song> LoadPlayable(const std::string& file, const PlayerSettings& settings,
                                   std::string& error) {
  std::unique_ptr<Song> song = Song::Load(file, error);
  if (!song) return nullptr;
  if (settings.subsong > song->Subsongs()) {
    error = BaseName(file) + " has no subsong " + std::to_string(settings.subsong) + " (it has " +
            std::to_string(song->Subsongs()) + ")";
    return nullptr;
  }
  if (settings.seek_seconds > 0 && settings.seek_seconds >= song->Length(settings)) {
    error = "--seek " + FormatTime(settings.seek_seconds) + " is past the end of " +
            BaseName(file) + " (" + FormatTime(song->Length(settings)) + " long)";
    return nullptr;
  }
  return song;
}

int RenderWav(Song& song, const PlayerSettings& settings) {
  // A file cannot hold an endless song: the song is rendered once, with or without -L.
  song.Configure(settings, /*looping=*/false, Song::SongEnd::kStop);
  // Past a file size limit a write is to fail (EFBIG) like one to a full disk,
  // not to end the player with SIGXFSZ and a cut file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  // A pipe whose reader went away fails the write (EPIPE), which is reported,
  // instead of ending the player without a word.
  std::signal(SIGPIPE, SIG_IGN);
  std::string error;
  bool ok = RenderToWav([&](int16_t* out, size_t frames) { return song.Render(out, frames); },
                        settings.wav_file, settings.sample_rate, settings.Channels(), error);
  if (!ok) {
    Complain(error);
    return kExitBadFile;
  }
  return kExitPlayed;
}

// A play ended by a signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT) ends the player
// by that signal once the device is closed and the terminal given back, so that
// whoever waits for it sees why it ended (a shell shows 128 + the signal's
// number); the status is the fallback should the signal not end it.
[[noreturn]] void EndBySignal(int sig) {
  std::fflush(stderr);
  std::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  std::_Exit(128 + sig);
}

// While the sound device opens, the signal pipe turns readable only for a signal
// that ends the player (the others are held back meanwhile); such a signal gives
// up the wait for a sound server, and is kept in *end_signal.
AudioOutput::Interrupt EndWhileOpening(int* end_signal) {
  AudioOutput::Interrupt interrupt;
  interrupt.fd = terminal_session::WakeFd();
  interrupt.requested = [fd = interrupt.fd, end_signal] {
    char buf[64];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    const terminal_session::Events events = terminal_session::TakeEvents();
    if (events.end_requested) *end_signal = events.end_signal;
    return events.end_requested;
  };
  return interrupt;
}

// The status screen is drawn when the keys come from a terminal and the output
// goes to one, unless -X asked for none.
bool ShowsStatusScreen(const PlayerSettings& settings) {
  return !settings.quiet_screen && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

constexpr double kSeekSeconds = 5;
constexpr double kLongSeekSeconds = 30;

// How far a seek key moves, back (below 0) or forward.
double SeekSecondsOf(PlayerKey key) {
  switch (key) {
    case PlayerKey::kSeekBack:
      return -kSeekSeconds;
    case PlayerKey::kSeekForward:
      return kSeekSeconds;
    case PlayerKey::kSeekBackLong:
      return -kLongSeekSeconds;
    default:
      return kLongSeekSeconds;
  }
}

// The keys as the player takes them from the terminal's decoder (BIOS key
// words: what a key does depends on the view).
class PlayerKeySink final : public KeySink {
 public:
  explicit PlayerKeySink(std::vector<uint16_t>& keys) : keys_(keys) {}
  bool HasRoom() override { return true; }
  void Push(uint16_t key) override { keys_.push_back(key); }

 private:
  std::vector<uint16_t>& keys_;
};

// What ends the play of one file: the play itself (a stop, a signal, a lost
// device), or a move to the next or the previous file.
enum class Move { kQuit, kNext, kPrevious };

class Playback {
 public:
  // Plays `song`, the file at the list's place, then the others as the list
  // and the keys move. `failed`: a file before it could not be played.
  Playback(const CommandLine& line, Playlist& list, std::unique_ptr<Song> song, bool failed)
      : song_(std::move(song)),
        line_(line),
        list_(list),
        failed_(failed),
        link_(-1, GridPlacement::kFitted) {}

  int Run() {
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      Complain("cannot create a pipe");
      return kExitNoDevice;
    }
    wake_read_ = wake[0];
    wake_write_ = wake[1];
    // From here on the signals that end a program end the song (the device is
    // closed and the terminal given back first), also without a terminal.
    terminal_session::Options options;
    options.end_requests_as_events = true;
    // Started from QUELT: the player draws over QUELT's alternate screen, as a DOS
    // program draws over the shell's screen, and leaves its picture there
    // (switching screens would flash the user's own screen between two files).
    const bool nested = std::getenv(kAlternateScreenVariable) != nullptr;
    options.alternate_screen = !nested;
    options.over_alternate_screen = nested;
    terminal_session::Prepare(options);
    terminal_session::InstallSignalHandlers();
    // A sound server's socket that closes is the device's failure, not an end.
    signal(SIGPIPE, SIG_IGN);
    std::string error;
    if (!OpenDevice(error)) {
      // No reason: a signal ended the wait for the device, and the player.
      if (!error.empty()) Complain(error);
      terminal_session::Close();
      close(wake[0]);
      close(wake[1]);
      if (error.empty() && end_signal_ != 0) EndBySignal(end_signal_);
      return error.empty() ? kExitPlayed : kExitNoDevice;
    }
    ShowSong();
    TakeTerminal(options);
    int status = PlayList();
    // The device is closed before the terminal is given back.
    audio_.reset();
    terminal_session::Close();
    close(wake[0]);
    close(wake[1]);
    for (const std::string& message : held_messages_) Complain(message);
    if (!error_.empty()) Complain(error_);
    if (end_signal_ != 0) EndBySignal(end_signal_);
    return status == kExitPlayed && failed_ ? kExitBadFile : status;
  }

 private:
  // Keys when stdin is a terminal; the status screen when stdout is one too and
  // -x was not given.
  void TakeTerminal(terminal_session::Options options) {
    if (!isatty(STDIN_FILENO)) return;
    const bool screen = ShowsStatusScreen(line_.settings);
    // Without a picture the screen the terminal shows stays as it is.
    if (!screen) options.alternate_screen = options.over_alternate_screen = false;
    std::string ignored;
    if (!terminal_session::Open(&ignored, options)) return;
    keys_ = true;
    screen_ = screen;
    link_ = TerminalLink(terminal_session::TerminalFd(), GridPlacement::kFitted);
    // The colours and glyphs of the status screen are chosen as QUELT chooses its
    // own: started from QUELT, the profile it decided; else the environment's,
    // with the same questions to the terminal where it leaves them open.
    TerminalLink::Setup setup;
    setup.placement = GridPlacement::kFitted;
    setup.take_handed_profile = true;
    setup.draws = screen_;
    PlayerKeySink sink(early_keys_);
    link_.Start(setup, sink);
  }

  // Opens the sound device for the song; false with `error` set (empty when a
  // signal that ends the player came while it opened, kept in end_signal_).
  bool OpenDevice(std::string& error) {
    const PlayerSettings& s = line_.settings;
    // Held back on this thread too while the device opens: a stop or a resume is
    // handled between two passes of the loop, never halfway through the opening
    // (the wait for a sound server takes the requests to end, see Interrupt).
    ThreadSignalsHeld held;
    audio_ = AudioOutput::Open(
        s.sample_rate, s.Channels(), s.buffer_frames,
        [this](int16_t* out, size_t frames, int64_t at) { return RenderAt(out, frames, at); },
        wake_write_, EndWhileOpening(&end_signal_), error);
    return audio_ != nullptr;
  }

  // What the screen shows of the song that starts, and where it is in the list.
  void ShowSong() {
    const std::string& file = line_.files[list_.File()];
    view_.file_name = file == "-" ? "(standard input)" : BaseName(file);
    view_.playlist = list_.Label();
    view_.info = song_->Info();
    view_.settings = line_.settings;
    view_.scroll = 0;
    levels_.assign(static_cast<size_t>(std::max(view_.info.channels, 0)), 0.0f);
    paused_ = false;
    solo_next_ = false;
    background_.reset();
  }

  // A message for standard error: at once, or while the terminal shows the
  // screen and takes the keys, once it is given back.
  void Report(const std::string& message) {
    if (keys_) {
      held_messages_.push_back(message);
    } else {
      Complain(message);
    }
  }

  // Plays the song, and the files the keys and the list move to, until the
  // list ends or the play is stopped; returns the exit status.
  int PlayList() {
    while (true) {
      const Move move = Loop();
      if (move == Move::kQuit) return status_;
      audio_.reset();
      // The next file's stream counts its frames from 0 again.
      timeline_ = RenderTimeline();
      Drain(wake_read_);
      if (!StartFile(move)) return kExitPlayed;
      std::string error;
      if (!OpenDevice(error)) {
        // A signal ended the wait for the device: it ends the player.
        if (error.empty()) return kExitPlayed;
        error_ = error;
        return kExitNoDevice;
      }
      // The wait for the device took the terminal's events (a resize, a resume):
      // the screen is drawn anew for the size it has now.
      if (int columns = 0, rows = 0; keys_ && terminal_session::Size(&columns, &rows))
        link_.Renderer().SetTerminalSize(columns, rows);
      link_.Renderer().Invalidate();
      ShowSong();
    }
  }

  // Loads the file the move goes to, passing over those that cannot be
  // played (each reported); false when the list has ended. The volume stays
  // as the keys set it.
  bool StartFile(Move move) {
    const int volume = song_->VolumeOffset();
    song_.reset();
    if (move == Move::kNext) {
      list_.Next();
    } else {
      list_.Previous();
    }
    std::string error;
    while (!list_.Ended() &&
           !(song_ = LoadPlayable(line_.files[list_.File()], line_.settings, error))) {
      Report(error);
      failed_ = true;
      list_.PassOver();
    }
    if (!song_) return false;
    song_->Configure(line_.settings, /*looping=*/!line_.settings.no_looping);
    song_->SetVolumeOffset(volume);
    return true;
  }

  // On the device's thread, under its lock: renders in pieces of about 10 ms,
  // noting where the song is at the start of each (the screen shows the piece
  // heard, keys change the song from the piece the device can still replace).
  size_t RenderAt(int16_t* out, size_t frames, int64_t at) {
    const PlayerSettings& s = line_.settings;
    const size_t piece = static_cast<size_t>(std::max(s.sample_rate / 100, 1));
    // What the device may still hold, and a second more, is kept.
    timeline_.Forget(at - 4 * int64_t{s.buffer_frames} - s.sample_rate);
    size_t done = 0;
    while (done < frames) {
      const size_t wanted = std::min(piece, frames - done);
      timeline_.Record(at + static_cast<int64_t>(done), song_->Position(), song_->Moment());
      const size_t got = song_->Render(out + done * static_cast<size_t>(s.Channels()), wanted);
      done += got;
      if (got < wanted) break;
    }
    return done;
  }

  // A key that changes the sound. Where the device can replace what it holds
  // and has not played, the change is heard from the first frame it can
  // replace: the song goes back to the moment of that frame (unless the volume
  // alone changes: what the device holds is then scaled), the change is made
  // there, and what follows is handed over again (once for the keys typed
  // together, FinishSoundChanges). Elsewhere it is heard once what the device
  // holds has played. The device stays locked until then: it renders nothing
  // meanwhile.
  enum class Change { kVolume, kSong };
  template <typename Make>
  void ChangeSound(Change change, Make make) {
    if (!sound_lock_) {
      sound_lock_.emplace(audio_.get());
      replace_from_ = audio_->ReplaceableFrame();
      returned_ = false;
      volume_before_mb_ = song_->VolumeOffset();
    }
    if (change == Change::kSong && !returned_ && replace_from_ >= 0) {
      const RenderTimeline::Entry* moment = timeline_.At(replace_from_);
      if (moment != nullptr && moment->frame <= replace_from_) {
        song_->Return(moment->moment, static_cast<double>(replace_from_ - moment->frame) /
                                          line_.settings.sample_rate);
        returned_ = true;
      }
    }
    make();
  }

  void FinishSoundChanges() {
    if (!sound_lock_) return;
    if (replace_from_ >= 0 && returned_) {
      audio_->ReplaceFrom(replace_from_);
    } else if (replace_from_ >= 0 && song_->VolumeOffset() != volume_before_mb_) {
      const int change_mb = song_->VolumeOffset() - volume_before_mb_;
      audio_->ScaleFrom(replace_from_, std::pow(10.0, change_mb / 2000.0));
    }
    sound_lock_.reset();
  }

  Move Loop() {
    uint64_t next_frame = MonotonicMicroseconds();
    move_ = Move::kQuit;
    stop_ = false;
    if (!early_keys_.empty()) {
      std::vector<uint16_t> keys;
      keys.swap(early_keys_);
      Handle(keys);
    }
    while (!stop_) {
      const terminal_session::Events events = link_.TakeEvents();
      if (events.end_requested) {
        end_signal_ = events.end_signal;
        return Move::kQuit;
      }
      if (events.resized || events.resumed) next_frame = MonotonicMicroseconds();
      if (keys_ && terminal_session::Entered()) {
        std::vector<uint16_t> keys;
        PlayerKeySink sink(keys);
        link_.Input().Decode(MonotonicMicroseconds(), sink);
        if (!keys.empty()) {
          Handle(keys);
          next_frame = MonotonicMicroseconds();  // show what the key did at once
          if (stop_) break;
        }
      }
      // The terminal is gone (hang-up): nobody is left to listen or to stop the
      // song, so it ends as a hang-up signal ends it.
      if (keys_ && link_.Input().HungUp()) return Move::kQuit;
      if (screen_ && MonotonicMicroseconds() >= next_frame) {
        Draw();
        next_frame = MonotonicMicroseconds() + kScreenIntervalUs;
      }
      // Paused, or nothing to show: wait for an event. Resumed in the background,
      // keys wait and a hang-up still shows.
      const uint64_t wake = screen_ && !paused_ ? next_frame : TerminalLink::kNoWake;
      if (!link_.Wait(wake, keys_ && terminal_session::Entered(), wake_read_).extra) continue;
      Drain(wake_read_);
      if (audio_->Lost()) {
        error_ = "sound device lost (the sound server went away)";
        status_ = kExitNoDevice;
        return Move::kQuit;
      }
      if (audio_->Ended()) return Move::kNext;
    }
    return move_;
  }

  static std::string Drain(int fd) {
    std::string bytes;
    char buf[64];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
    return bytes;
  }

  // The grid the screen is drawn in now.
  std::pair<int, int> GridSize() {
    return ViewGridSize(view_, link_.Renderer().TerminalColumns(), link_.Renderer().TerminalRows(),
                        line_.settings.screen_rows);
  }

  // A list view's cursor keys: the first line shown moves, kept within the list.
  void Scroll(ScrollKey key) {
    const auto [columns, rows] = GridSize();
    const int page = std::max(ListAreaOf(columns, rows).rows - 1, 1);
    int& scroll = view_.scroll;
    const int last = LastScroll(view_, columns, rows);
    scroll = std::clamp(scroll, 0, last);
    switch (key) {
      case ScrollKey::kLineUp:
        --scroll;
        break;
      case ScrollKey::kLineDown:
        ++scroll;
        break;
      case ScrollKey::kPageUp:
        scroll -= page;
        break;
      case ScrollKey::kPageDown:
        scroll += page;
        break;
      case ScrollKey::kHome:
        scroll = 0;
        break;
      case ScrollKey::kEnd:
        scroll = last;
        break;
      case ScrollKey::kNone:
        break;
    }
    scroll = std::clamp(scroll, 0, last);
  }

  void Handle(const std::vector<uint16_t>& words) {
    HandleKeys(words);
    FinishSoundChanges();
  }

  void HandleKeys(const std::vector<uint16_t>& words) {
    for (auto it = words.begin(); it != words.end(); ++it) {
      const uint16_t word = *it;
      // Any key leaves the help, and does nothing else.
      if (view_.help) {
        view_.help = false;
        continue;
      }
      if (IsListView(view_.screen)) {
        if (const ScrollKey scroll = ScrollKeyOf(word); scroll != ScrollKey::kNone) {
          Scroll(scroll);
          continue;
        }
      }
      // A digit mutes its channel, or after s plays it alone.
      if (const int channel = ChannelKeyOf(word); channel >= 0) {
        ChangeSound(Change::kSong, [&] {
          if (solo_next_) {
            song_->Solo(channel);
          } else {
            song_->ToggleMute(channel);
          }
        });
        solo_next_ = false;
        continue;
      }
      const PlayerKey key = PlayerKeyOf(word);
      solo_next_ = key == PlayerKey::kSolo;
      switch (key) {
        case PlayerKey::kSolo:
          break;
        case PlayerKey::kSoundAll:
          ChangeSound(Change::kSong, [&] { song_->SoundAll(); });
          break;
        case PlayerKey::kHelp:
          view_.help = true;
          break;
        case PlayerKey::kNextView:
          view_.screen = NextView(view_.screen);
          view_.scroll = 0;
          break;
        case PlayerKey::kStop:
          stop_ = true;
          return;
        case PlayerKey::kNextFile:
        case PlayerKey::kPreviousFile:
          // The keys typed after it are for the file it goes to.
          move_ = key == PlayerKey::kNextFile ? Move::kNext : Move::kPrevious;
          early_keys_.assign(it + 1, words.end());
          stop_ = true;
          return;
        case PlayerKey::kPause: {
          FinishSoundChanges();  // the device waits for the server unlocked
          std::string error;
          if (!audio_->Pause(!paused_, error)) {
            error_ = error;
            status_ = kExitNoDevice;
            move_ = Move::kQuit;
            stop_ = true;
            return;
          }
          paused_ = !paused_;
          break;
        }
        case PlayerKey::kPreviousOrder:
        case PlayerKey::kNextOrder:
          ChangeSound(Change::kSong,
                      [&] { song_->JumpOrders(key == PlayerKey::kNextOrder ? 1 : -1); });
          break;
        case PlayerKey::kPreviousSubsong:
        case PlayerKey::kNextSubsong:
          ChangeSound(Change::kSong,
                      [&] { song_->JumpSubsongs(key == PlayerKey::kNextSubsong ? 1 : -1); });
          break;
        case PlayerKey::kVolumeUp:
        case PlayerKey::kVolumeDown: {
          const int step = key == PlayerKey::kVolumeUp ? kVolumeStepMb : -kVolumeStepMb;
          ChangeSound(Change::kVolume, [&] {
            song_->SetVolumeOffset(
                std::clamp(song_->VolumeOffset() + step, kVolumeMinMb, kVolumeMaxMb));
          });
          break;
        }
        case PlayerKey::kSeekBack:
        case PlayerKey::kSeekForward:
        case PlayerKey::kSeekBackLong:
        case PlayerKey::kSeekForwardLong:
          ChangeSound(Change::kSong, [&] { song_->Seek(SeekSecondsOf(key)); });
          break;
        case PlayerKey::kOther:
          break;
      }
    }
  }

  // A frame of the status screen: the background of the song's screen, drawn
  // once for the terminal's size, with what moves drawn over a copy of it; the
  // renderer sends only the rows that changed.
  void Draw() {
    // Resumed in the background: nothing is drawn over the shell's screen.
    if (!terminal_session::TakeBackIfInFront()) return;
    const auto [columns, rows] = GridSize();
    {
      AudioLock lock(audio_.get());
      // What is heard now: the position noted when it was rendered.
      const int64_t playing = audio_->PlayingFrame();
      timeline_.Forget(playing);
      const RenderTimeline::Entry* heard = timeline_.At(playing);
      view_.position = heard != nullptr ? heard->position : song_->Position();
      view_.volume_offset_mb = song_->VolumeOffset();
      // The pattern view's rows, of the same moment as the position.
      if (view_.screen == ScreenView::kPattern && !view_.help) {
        const PatternArea area = PatternAreaOf(columns, rows, view_.info.channels);
        view_.pattern_lines =
            song_->PatternText(view_.position.pattern, PatternFirstRow(area, view_.position.row),
                               area.rows, area.channels, area.cell_width);
      }
    }
    // Levels rise at once and fall back gently.
    for (size_t c = 0; c < levels_.size() && c < view_.position.channel_levels.size(); ++c) {
      float now = paused_ ? 0.0f : view_.position.channel_levels[c];
      levels_[c] = std::max(now, levels_[c] * 0.6f);
    }
    view_.shown_levels = levels_;
    view_.paused = paused_;
    // The screen fits the terminal as it is now (-Z50: up to 50 rows of it).
    // A list keeps its place on a grid of another size as far as it can.
    view_.scroll = std::clamp(view_.scroll, 0, LastScroll(view_, columns, rows));
    const Layout layout{view_.help, view_.screen, view_.scroll};
    if (!background_ || background_->Columns() != columns || background_->Rows() != rows ||
        !(layout == layout_)) {
      background_ = std::make_unique<CellGrid>(columns, rows);
      DrawStatusBackground(*background_, view_);
      layout_ = layout;
      frame_ = std::make_unique<CellGrid>(*background_);
    }
    *frame_ = *background_;
    DrawStatusChanges(*frame_, view_);
    link_.Renderer().SetGridSize(frame_->Columns(), frame_->Rows());
    if (!terminal_session::Send(
            link_.Renderer().Render(frame_->Cells(), kHiddenCursor, dac_, true)))
      link_.Input().SetHungUp();
  }

  // The player shows no cursor.
  static constexpr CursorState kHiddenCursor = {1, 1, 0x20, 0x20};

  std::unique_ptr<Song> song_;  // the song of the file at the list's place
  const CommandLine& line_;
  Playlist& list_;
  bool failed_;  // a file could not be played
  std::unique_ptr<AudioOutput> audio_;
  TerminalLink link_;  // the terminal (none: keys and screen off)
  VgaDac dac_;         // the default palette
  // Typed while the terminal's answers were awaited, or after a key that went
  // to another file: the keys the next song's play takes first.
  std::vector<uint16_t> early_keys_;
  std::vector<std::string> held_messages_;  // for stderr once the terminal is given back
  std::vector<float> levels_;
  RenderTimeline timeline_;               // under the device's lock
  std::optional<AudioLock> sound_lock_;   // held while keys change the sound
  int64_t replace_from_ = -1;             // where their change is heard from, or -1
  bool returned_ = false;                 // the song went back there
  int volume_before_mb_ = 0;              // the volume before the keys
  StatusView view_;                       // the song's, and where it is at the last frame
  std::unique_ptr<CellGrid> background_;  // what stays the same on the screen
  std::unique_ptr<CellGrid> frame_;
  // What the background shows, besides the song: the help, or a view scrolled so far.
  struct Layout {
    bool help = false;
    ScreenView screen = ScreenView::kChannels;
    int scroll = 0;
    bool operator==(const Layout&) const = default;
  };
  Layout layout_;
  int wake_read_ = -1;
  int wake_write_ = -1;  // the device's end and loss of the song wake the loop through it
  int end_signal_ = 0;   // the signal that ended the play, or 0
  bool keys_ = false;
  bool screen_ = false;
  bool paused_ = false;
  bool solo_next_ = false;  // s was typed: the next digit plays its channel alone
  bool stop_ = false;       // the play of this file ends, as move_ says
  Move move_ = Move::kQuit;
  int status_ = kExitPlayed;
  std::string error_;
};

// The WAV file named is the module file itself (under whatever name): writing
// it would destroy the module.
bool WavIsTheModule(const CommandLine& line) {
  struct stat wav, module;
  return stat(line.settings.wav_file.c_str(), &wav) == 0 && stat(line.file.c_str(), &module) == 0 &&
         wav.st_dev == module.st_dev && wav.st_ino == module.st_ino;
}

// A seed for --shuffle: another order every time.
uint64_t ShuffleSeed() {
  std::random_device device;
  return (uint64_t{device()} << 32) ^ device() ^
         static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

int RunPlayer(const CommandLine& line) {
  if (!line.settings.wav_file.empty() && WavIsTheModule(line)) {
    Complain("--wav " + line.settings.wav_file + " is the module file itself");
    return kExitBadFile;
  }
  Playlist list = line.settings.shuffle ? Playlist::Shuffled(line.files.size(), ShuffleSeed())
                                        : Playlist(line.files.size());
  // The first file that can be played; those before it are reported here,
  // before anything is shown.
  std::unique_ptr<Song> song;
  bool failed = false;
  std::string error;
  while (!list.Ended() && !(song = LoadPlayable(line.files[list.File()], line.settings, error))) {
    Complain(error);
    failed = true;
    list.PassOver();
  }
  if (!song) return kExitBadFile;
  if (!song->LoadNote().empty()) Complain(song->LoadNote());
  // The module came from standard input: the keys come from the terminal the
  // screen goes to, as they would with a file.
  if (line.file == "-" && isatty(STDOUT_FILENO) && !isatty(STDIN_FILENO)) {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
      dup2(tty, STDIN_FILENO);
      close(tty);
    }
  }
  if (!line.settings.wav_file.empty()) return RenderWav(*song, line.settings);
  // The status screen needs a terminal that can place the cursor; on another one
  // nothing is sent to it and its settings are untouched (-X plays without the screen).
  if (ShowsStatusScreen(line.settings)) {
    if (std::string reason; !FullScreenTerminal(std::getenv("TERM"), &reason)) {
      Complain("cannot show the status screen on this terminal: " + reason +
               " (-X plays without it)");
      return kExitBadFile;
    }
  }
  song->Configure(line.settings, /*looping=*/!line.settings.no_looping);
  Playback playback(line, list, std::move(song), failed);
  return playback.Run();
}

}  // namespace quelt::player
