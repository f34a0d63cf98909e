#!/usr/bin/env bash
# Fails when code other than src/render/software/ProcessorFeatures.cpp asks the processor which
# instruction-set extensions it has (the compiler's cpu built-ins, the cpuid instruction and its
# header, xgetbv, getauxval's hardware capabilities, /proc/cpuinfo): the software renderer's
# kernels share that one check, and nothing else needs one. Argument: the src folder.
set -euo pipefail
root=${1:?usage: check-processor-features.sh SRC_DIR}
cd "$root"

find . -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.inl' -o -name '*.inc' \) \
    -not -path './render/software/ProcessorFeatures.cpp' -print0 | sort -z | xargs -0 -r perl -e '
my $headers = qr{^(cpuid\.h|sys/auxv\.h|asm/hwcap\.h|asm/cputable\.h)$};
my $code = qr{\b(__builtin_cpu_(?:init|supports|is)|__get_cpuid\w*|__cpuid\w*|_?_?cpuid\w*|_xgetbv|xgetbv|getauxval|AT_HWCAP\w*|HWCAP\w*|_may_i_use_cpu_feature|__builtin_ia32_xgetbv)\b};
my $status = 0;
for my $file (@ARGV) {
  open(my $in, "<", $file) or die "$file: $!";
  (my $rel = $file) =~ s{^\./}{};
  while (my $line = <$in>) {
    my $what;
    if ($line =~ m{^\s*#\s*include\s*[<"]([^>"]+)[>"]} && $1 =~ $headers) {
      $what = "<$1>";
    } else {
      # Comments are not code; the one file name that matters is read from a string.
      (my $text = $line) =~ s{//.*$}{};
      if ($text =~ m{/proc/cpuinfo}) {
        $what = "/proc/cpuinfo";
      } elsif ($text =~ m{\basm\b.*\b(cpuid|xgetbv)\b}) {
        $what = "asm $1";
      } else {
        $text =~ s{"(?:[^"\\]|\\.)*"}{""}g;
        $what = $1 if $text =~ $code;
      }
    }
    next unless defined $what;
    chomp $line;
    print "$rel:$.: processor-feature detection ($what) outside render/software/ProcessorFeatures.cpp: $line\n";
    $status = 1;
  }
  close $in;
}
exit $status;
'
