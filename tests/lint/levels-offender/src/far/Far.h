#pragma once

int Far();
