-- Rights database: the areas this station must never address.
CREATE TABLE DoNotSendArea (
  DoNotSendArea_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Area INTEGER
);
