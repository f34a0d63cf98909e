// Planted: only its name matters.
