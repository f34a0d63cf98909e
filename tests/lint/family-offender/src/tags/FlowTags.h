// A family the planted tests may name.
