#!/usr/bin/env bash
# Runs check_function_length.py over small files: a function of the limit's length passes, one
# line more fails and is named, whatever form its head takes; braces that are no function's
# (classes, namespaces, initializers, control statements, braces in comments and strings) are
# not counted as one.
set -uo pipefail
checker="$(dirname "$0")/check_function_length.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A body of n lines in all: the head's line, n - 2 statements, the closing brace.
body() {
  local i
  for ((i = 0; i < $1 - 2; i++)); do echo "  x += $i;"; done
}
passed=0
failed=0
check() {  # name | expected exit status | expected name in the output (or -)
  local name=$1 expected=$2 named=$3 out status
  out=$(python3 "$checker" 10 "$work/$name.cpp")
  status=$?
  if [ "$status" != "$expected" ] || { [ "$named" != - ] && ! grep -qF -- "$named" <<<"$out"; }; then
    echo "FAIL $name: status $status, expected $expected; output: $out"
    ((failed++))
  else
    ((passed++))
  fi
}

{ echo "int f(int x) {"; body 10; echo "}"; } >"$work/ten.cpp"
check ten 0 -
{ echo "int f(int x) {"; body 11; echo "}"; } >"$work/eleven.cpp"
check eleven 1 "eleven.cpp:1: 11 lines: int f(int x) {"
{ echo "namespace a {"; echo "class C {"; echo " public:"; echo "  int g(int x) const {"; body 11; echo "  }"; echo "};"; echo "}"; } >"$work/member.cpp"
check member 1 "member.cpp:4: 11 lines: int g(int x) const {"
{ echo "C::C(int x)"; echo "    : x_(x) {"; body 10; echo "}"; } >"$work/constructor.cpp"
check constructor 1 "constructor.cpp:1: 11 lines: C::C(int x)"
{ echo "auto f() -> int"; echo "{"; body 10; echo "}"; } >"$work/trailing.cpp"
check trailing 1 "trailing.cpp:1"
# Long blocks that are no function.
{ echo "namespace a {"; echo "struct S {"; for i in $(seq 20); do echo "  int m$i;"; done; echo "};"; echo "}"; } >"$work/scopes.cpp"
check scopes 0 -
{ echo "constexpr int kTable[] = {"; for i in $(seq 20); do echo "  $i,"; done; echo "};"; } >"$work/initializer.cpp"
check initializer 0 -
{ echo "enum class E {"; for i in $(seq 20); do echo "  k$i,"; done; echo "};"; } >"$work/enum.cpp"
check enum 0 -
# Braces in comments and strings open nothing: the function is 10 lines.
{ echo "int f(int x) {  // {"; echo '  const char* s = "{{{";'; echo "  /* { */"; body 7; echo "}"; } >"$work/literals.cpp"
check literals 0 -
# A lambda counts toward its function.
{ echo "int f(int x) {"; echo "  auto g = [](int y) {"; body 8; echo "  };"; body 3; echo "}"; } >"$work/lambda.cpp"
check lambda 1 "lambda.cpp:1: 11 lines"

echo "$passed passed, $failed failed"
((failed == 0))
