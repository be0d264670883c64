// The stylesheet holds only the classes the templates use.
module.exports = {
  content: [__dirname + '/templates/*.html', __dirname + '/static/*.js'],
  theme: { extend: {} },
  plugins: [],
};
