#!/usr/bin/env bash
# Fails when code outside src/platform/ includes an operating-system or platform-library header
# (src/render/gl/ may include OpenGL headers) or calls the operating system directly (the
# environment, files by descriptor or stream, processes, libraries, sockets, shared memory, the
# POSIX time and sleep calls). Anywhere, src/platform/ too, it fails on a call that unloads a
# shared library (dlclose): a thread that a game's library started may run its code until the
# process ends. Argument: the src folder.
set -euo pipefail
root=${1:?usage: check-platform.sh SRC_DIR}
cd "$root"
failed=0

find . -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.inl' -o -name '*.inc' \) \
    -not -path './platform/*' -print0 | sort -z | xargs -0 -r perl -e '
# Headers that belong to the platform layer only.
my $platform = join "", q{^(SDL[^"/>]*|SDL2/.*|GL/.*|GLES[0-9]*/.*|epoxy/.*|gst/.*|glib.*|fontconfig/.*|iconv\.h|uchardet/.*|uchardet\.h},
  q{|sys/.*|netinet/.*|arpa/.*|netdb\.h|poll\.h|dlfcn\.h|unistd\.h|fcntl\.h|dirent\.h|pthread\.h},
  q{|semaphore\.h|spawn\.h|signal\.h|termios\.h|pwd\.h|windows\.h|winsock2?\.h|X11/.*|wayland.*|alsa/.*|pulse/.*)$};
$platform = qr{$platform};
my $gl = qr{^(GL/.*|GLES[0-9]*/.*|epoxy/.*)$};
# Functions of the C library and POSIX that reach the operating system. A call is the name
# followed by "(", at global scope, through std:: or ::, never a member (".open(", "->open(")
# or a name of our own ("CFile::open("). Names that std:: also uses for pure algorithms
# (remove, bind) are left out.
my $calls = join "|", qw(getenv secure_getenv setenv unsetenv putenv open openat creat fopen freopen
  fdopen popen pclose system fork vfork execl execlp execle execv execvp execve posix_spawn
  posix_spawnp waitpid dlopen dlsym dlclose socket shm_open shm_unlink sem_open sem_unlink mmap
  munmap ioctl flock opendir readdir closedir mkdir rmdir unlink chdir getcwd readlink realpath
  rename stat lstat fstat access isatty getpid kill sigaction signal uname sysconf clock_gettime
  gettimeofday localtime_r gmtime_r usleep nanosleep);
my $call = qr{(?:^|[^A-Za-z0-9_.>:]|[^A-Za-z0-9_]::|std::)($calls)\s*\(};
my $status = 0;
for my $file (@ARGV) {
  open(my $in, "<", $file) or die "$file: $!";
  (my $rel = $file) =~ s{^\./}{};
  while (my $line = <$in>) {
    if ($line =~ m{^\s*#\s*include\s*[<"]([^>"]+)[>"]}) {
      my $header = $1;
      next if $rel =~ m{^render/gl/} && $header =~ $gl;
      if ($header =~ $platform) { print "$rel:$.: platform header <$header> outside src/platform/\n"; $status = 1; }
      next;
    }
    # Comments and string literals are not code.
    (my $code = $line) =~ s{//.*$}{};
    $code =~ s{"(?:[^"\\]|\\.)*"}{""}g;
    if ($code =~ $call) { chomp $line; print "$rel:$.: operating-system call $1() outside src/platform/: $line\n"; $status = 1; }
  }
  close $in;
}
exit $status;
' || failed=1

# No code is ever unloaded while a thread may still run it.
find . -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 | sort -z | xargs -0 -r perl -e '
my $status = 0;
for my $file (@ARGV) {
  open(my $in, "<", $file) or die "$file: $!";
  (my $rel = $file) =~ s{^\./}{};
  while (my $line = <$in>) {
    (my $code = $line) =~ s{//.*$}{};
    $code =~ s{"(?:[^"\\]|\\.)*"}{""}g;
    if ($code =~ m{(?:^|[^A-Za-z0-9_])dlclose\s*\(}) { chomp $line; print "$rel:$.: a library is unloaded: $line\n"; $status = 1; }
  }
  close $in;
}
exit $status;
' || failed=1
exit $failed
