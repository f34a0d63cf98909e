#pragma once

int Inner();
