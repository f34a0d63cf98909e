#!/usr/bin/env bash
root=$(cd "$(dirname "$0")/.." && pwd)
cp "$root/../outside/a.png" .
cd "$(dirname "$0")/../.."
