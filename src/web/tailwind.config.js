// The stylesheet holds only the classes the templates use.
module.exports = {
  content: [__dirname + '/templates/*.html'],
  theme: { extend: {} },
  plugins: [],
};
