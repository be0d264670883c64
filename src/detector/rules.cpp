#include "detector/rules.hpp"

namespace sv::detector {

namespace {

using enum Severity;
constexpr StartModel kDigits = StartModel::DigitsBeforeColon;
constexpr StartModel kLine = StartModel::LineStartBefore;
constexpr StartModel kAt = StartModel::AtLiteral;
// RE2's \s, and quotes with it: what may stand between a key and its `:` or `=`.
constexpr std::string_view kSpace = " \t\n\f\r";
constexpr std::string_view kQuoteOrSpace = "\"' \t\n\f\r";

// Vendor prefixes and host names are the vendors' published ones. The
// literal column must stay a true prefix of every match: the differential
// tests compare the prefiltered scan with running every pattern everywhere.
const std::vector<RuleDef>& buildTable() {
  static const std::vector<RuleDef> table = {
      {"aws-access-key", Critical, 0,
       R"re((?i)(?:A3T[A-Z0-9]|AKIA|ASIA|AGPA|AIDA|AROA|AIPA|ANPA|ANVA)[A-Z0-9]{16})re",
       "a3t|akia|asia|agpa|aida|aroa|aipa|anpa|anva"},
      {"aws-secret-key", Critical, 2,
       R"re((?i)aws[_\-\s\.]{0,5}secret[_\-\s\.]{0,5}(access[_\-\s\.]{0,5})?key["'\s]*[:=]["'\s]*([A-Za-z0-9+/]{40}))re",
       "aws"},
      {"github-pat", Critical, 0, R"re((?:ghp|gho|ghu|ghs|ghr)_[A-Za-z0-9_]{36,255})re",
       "ghp_|gho_|ghu_|ghs_|ghr_"},
      {"github-fine-grained-pat", Critical, 0, R"re(github_pat_[A-Za-z0-9_]{82})re", "github_pat_"},
      {"gitlab-pat", Critical, 0, R"re(glpat-[A-Za-z0-9\-]{20})re", "glpat-"},
      {"google-api-key", High, 0, R"re(AIza[0-9A-Za-z\-_]{35})re", "AIza"},
      {"google-oauth-client", High, 0, R"re(GOCSPX-[A-Za-z0-9\-_]{28})re", "GOCSPX-"},
      {"stripe-secret", Critical, 0, R"re(sk_(?:live|test)_[A-Za-z0-9]{24,})re", "sk_live_|sk_test_"},
      {"stripe-publishable", Low, 0, R"re(pk_(?:live|test)_[A-Za-z0-9]{24,})re", "pk_live_|pk_test_"},
      {"slack-token", High, 0, R"re(xox[baprs]-([0-9a-zA-Z]{10,48}))re",
       "xoxb-|xoxa-|xoxp-|xoxr-|xoxs-"},
      {"slack-webhook", High, 0,
       R"re(https://hooks\.slack\.com/services/T[A-Z0-9]+/B[A-Z0-9]+/[A-Za-z0-9]+)re",
       "https://hooks.slack.com/services/"},
      {"sendgrid-api", High, 0, R"re(SG\.[A-Za-z0-9\-_]{22}\.[A-Za-z0-9\-_]{43})re", "SG."},
      {"twilio-account-sid", High, 0, R"re(AC[a-z0-9]{32})re", "AC"},
      {"jwt-token", Medium, 0, R"re(eyJ[A-Za-z0-9\-_=]+\.[A-Za-z0-9\-_=]+\.?[A-Za-z0-9\-_.+/=]*)re",
       "eyJ"},
      {"private-key-header", Critical, 0,
       R"re(-----BEGIN (?:RSA |EC |DSA |OPENSSH )?PRIVATE KEY(?: BLOCK)?-----)re", "-----BEGIN "},
      {"generic-secret", Medium, 2,
       R"re((?i)(secret|password|passwd|pwd|api[_-]?key|auth[_-]?token|access[_-]?token)["'\s]*[:=]["'\s]+([A-Za-z0-9!@#$%^&*()\-_+=]{16,}))re",
       "secret|password|passwd|pwd|api_key|api-key|apikey|auth_token|auth-token|authtoken|"
       "access_token|access-token|accesstoken",
       kAt, kQuoteOrSpace, ":="},
      {"npm-token", High, 0, R"re(npm_[A-Za-z0-9]{36})re", "npm_"},
      {"docker-hub-pat", High, 0, R"re(dckr_pat_[A-Za-z0-9\-_]{27})re", "dckr_pat_"},
      {"openai-api-key", Critical, 0,
       R"re(sk-(?:proj-|svcacct-)?[A-Za-z0-9\-_]{32,}T3BlbkFJ[A-Za-z0-9\-_]{20,})re", "sk-"},
      {"openai-api-key-new", Critical, 0, R"re(sk-proj-[A-Za-z0-9\-_]{50,})re", "sk-proj-"},
      {"anthropic-api-key", Critical, 0, R"re(sk-ant-(?:api03-)?[A-Za-z0-9\-_]{32,})re", "sk-ant-"},
      {"cohere-api-key", Critical, 1,
       R"re((?i)(?:cohere[._-]?(?:api[._-]?)?key|CO_API_KEY)\s*[=:]\s*([A-Za-z0-9]{40}))re",
       "cohere|co_api_key"},
      {"mistral-api-key", Critical, 1,
       R"re((?i)(?:mistral[._-]?(?:api[._-]?)?key|MISTRAL_API_KEY)\s*[=:]\s*([A-Za-z0-9]{32}))re",
       "mistral"},
      {"huggingface-token", High, 0, R"re(hf_[A-Za-z0-9]{32,})re", "hf_"},
      {"huggingface-token-env", High, 1,
       R"re((?i)(?:HUGGING_FACE|HUGGINGFACE)[._-]?(?:HUB[._-]?)?TOKEN\s*[=:]\s*([A-Za-z0-9_\-]{20,}))re",
       "hugging_face|huggingface"},
      {"replicate-api-key", High, 0, R"re(r8_[A-Za-z0-9]{32,})re", "r8_"},
      {"together-ai-key", Critical, 1,
       R"re((?i)TOGETHER[._-]?API[._-]?KEY\s*[=:]\s*([A-Za-z0-9]{64}))re", "together"},
      {"perplexity-api-key", High, 0, R"re(pplx-[A-Za-z0-9]{48})re", "pplx-"},
      {"groq-api-key", High, 0, R"re(gsk_[A-Za-z0-9]{52})re", "gsk_"},
      {"xai-api-key", Critical, 0, R"re(xai-[A-Za-z0-9]{32,})re", "xai-"},
      {"azure-openai-key", Critical, 1,
       R"re((?i)(?:AZURE[._-]?OPENAI[._-]?(?:API[._-]?)?KEY)\s*[=:]\s*([a-f0-9]{32}))re", "azure"},
      {"stability-ai-key", High, 0, R"re(sk-[A-Za-z0-9]{48}\b)re", "sk-"},
      {"azure-tenant-id", Medium, 1,
       R"re((?i)(?:tenant[_-]?id|AZURE_TENANT_ID|tenantId)\s*[=:]\s*([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}))re",
       "tenant_id|tenant-id|tenantid|azure_tenant_id"},
      {"azure-client-id", Medium, 1,
       R"re((?i)(?:client[_-]?id|app[_-]?id|AZURE_CLIENT_ID|clientId|applicationId)\s*[=:]\s*([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}))re",
       "client_id|client-id|clientid|app_id|app-id|appid|azure_client_id|applicationid"},
      {"azure-client-secret", Critical, 1,
       R"re((?i)(?:client[_-]?secret|AZURE_CLIENT_SECRET|clientSecret)\s*[=:]\s*([A-Za-z0-9~._\-]{34,}))re",
       "client_secret|client-secret|clientsecret|azure_client_secret"},
      {"azure-subscription-key", Critical, 1,
       R"re((?i)(?:Ocp-Apim-Subscription-Key|subscription[_-]?key|APIM[_-]?KEY)\s*[=:]\s*([a-f0-9]{32}))re",
       "ocp-apim-subscription-key|subscription_key|subscription-key|subscriptionkey|apim_key|"
       "apim-key|apimkey"},
      {"azure-storage-account-key", Critical, 1,
       R"re((?i)(?:AccountKey|AZURE_STORAGE_KEY|storageAccountKey)\s*[=:]\s*([A-Za-z0-9+/]{86}==))re",
       "accountkey|azure_storage_key|storageaccountkey"},
      {"azure-storage-connection-string", Critical, 0,
       R"re(DefaultEndpointsProtocol=https?;AccountName=[^;]+;AccountKey=[A-Za-z0-9+/]{86}==[^;]*)re",
       "DefaultEndpointsProtocol=http"},
      {"azure-sas-token", Critical, 0,
       R"re((?:sv|sig|se|sp)=[A-Za-z0-9%+/=&\-]{8,}(?:&(?:sv|sig|se|sp|spr|srt|ss)=[A-Za-z0-9%+/=&\-]{4,}){3,})re",
       "sv=|sig=|se=|sp="},
      {"azure-function-key", High, 1,
       R"re((?i)(?:x-functions-key|AZURE_FUNCTION_KEY|functionKey)\s*[=:]\s*([A-Za-z0-9/+]{40,}={0,2}))re",
       "x-functions-key|azure_function_key|functionkey"},
      {"azure-service-bus-connstr", Critical, 0,
       R"re(Endpoint=sb://[^;]+\.servicebus\.windows\.net/;SharedAccessKeyName=[^;]+;SharedAccessKey=[A-Za-z0-9+/]{43}=)re",
       "Endpoint=sb://"},
      {"azure-eventhub-connstr", Critical, 0,
       R"re(Endpoint=sb://[^;]+\.servicebus\.windows\.net/;SharedAccessKeyName=[^;]+;SharedAccessKey=[A-Za-z0-9+/]{43}=;EntityPath=[^\s]+)re",
       "Endpoint=sb://"},
      {"azure-cosmosdb-key", Critical, 1,
       R"re((?i)(?:cosmos[._-]?(?:db[._-]?)?(?:account[._-]?)?key|COSMOS_KEY)\s*[=:]\s*([A-Za-z0-9+/]{86}==))re",
       "cosmos"},
      {"azure-search-admin-key", Critical, 1,
       R"re((?i)(?:search[._-]?(?:admin[._-]?)?key|AZURE_SEARCH_KEY)\s*[=:]\s*([A-Za-z0-9]{32}))re",
       "searchkey|search.key|search_key|search-key|searchadmin|search.admin|search_admin|"
       "search-admin|azure_search_key"},
      {"azure-cognitive-key", Critical, 1,
       R"re((?i)(?:cognitive[._-]?(?:services[._-]?)?key|AZURE_COGNITIVE_KEY)\s*[=:]\s*([a-f0-9]{32}))re",
       "cognitive|azure_cognitive_key"},
      {"azure-iot-hub-connstr", Critical, 0,
       R"re(HostName=[^;]+\.azure-devices\.net;SharedAccessKeyName=[^;]+;SharedAccessKey=[A-Za-z0-9+/]{43}=)re",
       "HostName="},
      {"sharepoint-client-secret", Critical, 1,
       R"re((?i)(?:SharePoint|SPO|M365)[._-]?(?:client[._-]?)?secret\s*[=:]\s*([A-Za-z0-9+/]{32,}={0,2}))re",
       "sharepoint|sposecret|spo.secret|spo_secret|spo-secret|spoclient|spo.client|spo_client|"
       "spo-client|m365"},
      {"graph-api-client-secret", Critical, 1,
       R"re((?i)(?:graph[._-]?(?:api[._-]?)?(?:client[._-]?)?secret|MS_GRAPH_SECRET)\s*[=:]\s*([A-Za-z0-9~._\-]{34,}))re",
       "graph|ms_graph_secret"},
      {"teams-webhook", High, 0,
       R"re(https://[a-zA-Z0-9\-]+\.webhook\.office\.com/webhookb2/[A-Za-z0-9\-@]+/IncomingWebhook/[A-Za-z0-9]+/[A-Za-z0-9\-]+)re",
       "https://", kAt, {}, {}, ".webhook.office.com/webhookb2/"},
      {"power-automate-shared-key", High, 1,
       R"re((?i)(?:LogicApp|PowerAutomate|flow)[._-]?(?:shared[._-]?)?(?:access[._-]?)?key\s*[=:]\s*([A-Za-z0-9+/]{40,}={0,2}))re",
       "logicapp|powerautomate|flowkey|flow.key|flow_key|flow-key|flowshared|flow.shared|"
       "flow_shared|flow-shared|flowaccess|flow.access|flow_access|flow-access"},
      {"firebase-private-key", Critical, 1,
       R"re((?i)(?:firebase|FIREBASE)[._-]?(?:admin[._-]?)?(?:private[._-]?)?key[._-]?(?:id)?\s*[=:]\s*([A-Za-z0-9]{40}))re",
       "firebase"},
      {"mapbox-public-token", Low, 0, R"re(pk\.eyJ[A-Za-z0-9\-_=]+\.[A-Za-z0-9\-_=]+)re", "pk.eyJ"},
      {"mapbox-secret-token", High, 0, R"re(sk\.eyJ[A-Za-z0-9\-_=]+\.[A-Za-z0-9\-_=]+)re", "sk.eyJ"},
      {"sentry-dsn", Medium, 0, R"re(https://[a-f0-9]{32}@[a-z0-9\-]+\.ingest\.sentry\.io/\d+)re",
       "https://", kAt, {}, {}, "@"},
      {"contentful-pat", High, 0, R"re(CFPAT-[A-Za-z0-9\-_]{43})re", "CFPAT-"},
      {"shopify-pat", Critical, 0, R"re(shpat_[A-Fa-f0-9]{32})re", "shpat_"},
      {"shopify-shared-secret", Critical, 0, R"re(shpss_[A-Fa-f0-9]{32})re", "shpss_"},
      {"shopify-custom-app", Critical, 0, R"re(shpca_[A-Fa-f0-9]{32})re", "shpca_"},
      {"shopify-private-app", Critical, 0, R"re(shppa_[A-Fa-f0-9]{32})re", "shppa_"},
      {"algolia-admin-key", Critical, 1,
       R"re((?i)(?:algolia[._-]?(?:admin[._-]?)?(?:api[._-]?)?key|ALGOLIA_ADMIN_KEY)\s*[=:]["'\s]*([a-f0-9]{32}))re",
       "algolia"},
      {"linear-api-key", High, 0, R"re(lin_api_[A-Za-z0-9]{40})re", "lin_api_"},
      {"postman-api-key", High, 0, R"re(PMAK-[A-Za-z0-9\-]{58,})re", "PMAK-"},
      {"planetscale-token", High, 0, R"re(pscale_tkn_[A-Za-z0-9\-_]{43})re", "pscale_tkn_"},
      {"cloudflare-api-token", High, 1,
       R"re((?i)(?:CF[._-]?API[._-]?TOKEN|CLOUDFLARE[._-]?(?:API[._-]?)?TOKEN)\s*[=:]\s*([A-Za-z0-9\-_]{40}))re",
       "cfapi|cf.api|cf_api|cf-api|cloudflare"},
      {"cloudflare-api-key", Critical, 1,
       R"re((?i)(?:CF[._-]?API[._-]?KEY|CLOUDFLARE[._-]?(?:API[._-]?)?KEY)\s*[=:]\s*([a-f0-9]{37}))re",
       "cfapi|cf.api|cf_api|cf-api|cloudflare"},
      {"db-postgres-url", Critical, 0, R"re(postgres(?:ql)?://[^:@\s]+:[^:@\s]+@[^/\s]+/\S+)re",
       "postgres://|postgresql://"},
      {"db-mysql-url", Critical, 0, R"re(mysql(?:2)?://[^:@\s]+:[^:@\s]+@[^/\s]+/\S+)re",
       "mysql://|mysql2://"},
      {"db-mongodb-url", Critical, 0, R"re(mongodb(?:\+srv)?://[^:@\s]+:[^:@\s]+@[^/\s]+(?:/\S*)?)re",
       "mongodb://|mongodb+srv://"},
      {"db-redis-url", High, 0, R"re(rediss?://(?:[^:@\s]+:)[^@\s]+@[^/\s]+(?:/\d+)?)re",
       "redis://|rediss://"},
      {"db-mssql-connstr", Critical, 1,
       R"re((?i)(?:Server|Data Source)=[^;]+;[^;]*(?:Password|PWD)=([^;]+))re", "server=|data source=",
       kAt, {}, {}, {}, ";"},
      {"db-elasticsearch-url", High, 0,
       R"re(https?://[^:@\s]+:[^:@\s]+@[^/\s]*(?:920[0-9]|930[0-9])[^\s]*)re", "http://|https://",
       kAt, {}, {}, "@"},
      {"db-amqp-url", High, 0, R"re(amqps?://[^:@\s]+:[^:@\s]+@[^/\s]+)re", "amqp://|amqps://"},
      {"db-generic-password", High, 0,
       R"re((?i)(?:db|database)[_\-\.]?(?:password|passwd|pwd)\s*[=:]\s*[^\s"']{8,})re", "dbpassw|db_passw|db-passw|db.passw|dbpwd|db_pwd|db-pwd|db.pwd|databasepassw|"
       "database_passw|database-passw|database.passw|databasepwd|database_pwd|database-pwd|"
       "database.pwd"},
      {"db-jdbc-url", Critical, 0, R"re(jdbc:[a-z0-9]+://[^:@\s]*:[^@\s]+@[^\s]+)re", "jdbc:"},
      {"otel-endpoint-with-auth", High, 0,
       R"re(https?://[^:@\s]+:[^:@\s]+@[^\s]*(?:4317|4318|otlp|otel|opentelemetry)[^\s]*)re",
       "http://|https://", kAt, {}, {}, "@"},
      {"otel-exporter-headers", High, 0,
       R"re((?i)OTEL_EXPORTER_OTLP_HEADERS\s*=\s*[^\n]*(?:api[_-]?key|authorization|x-honeycomb-team)=[A-Za-z0-9\-_+/=]{12,})re",
       "otel_exporter_otlp_headers"},
      {"honeycomb-api-key", High, 1,
       R"re((?i)(?:x-honeycomb-team|honeycomb[._-]?(?:api[._-]?)?key)\s*[=:]\s*([A-Za-z0-9]{22,}))re",
       "x-honeycomb-team|honeycomb"},
      {"datadog-api-key", High, 1,
       R"re((?i)(?:DD_API_KEY|datadog[._-]?api[._-]?key)\s*[=:]\s*([a-f0-9]{32}))re",
       "dd_api_key|datadog"},
      {"newrelic-license-key", High, 1,
       R"re((?i)(?:NEW_RELIC_LICENSE_KEY|newrelic[._-]?license[._-]?key)\s*[=:]\s*([A-Za-z0-9]{40}))re",
       "new_relic_license_key|newrelic"},
      {"grafana-service-account", High, 0, R"re(glsa_[A-Za-z0-9]{32}_[A-Fa-f0-9]{8})re", "glsa_"},
      {"lightstep-token", High, 1,
       R"re((?i)(?:x-lightstep-access-token|lightstep[._-]?token)\s*[=:]\s*([A-Za-z0-9\-_]{20,}))re",
       "x-lightstep-access-token|lightstep"},
      {"http-bearer-header", High, 1,
       R"re((?i)(?:Authorization|auth)\s*[:=]\s*Bearer\s+([A-Za-z0-9\-_=+/.]{16,}))re",
       "authorization|auth", kAt, kSpace, ":="},
      {"http-bearer-env", High, 1, R"re((?i)BEARER[_-]?TOKEN\s*[=:]\s*([A-Za-z0-9\-_=+/.]{16,}))re",
       "bearer"},
      {"http-bearer-curl", High, 1,
       R"re((?i)curl\s+[^\n]*-H\s+"Authorization:\s*Bearer\s+([A-Za-z0-9\-_=+/.]{16,})")re", "curl"},
      {"vault-service-token", Critical, 0, R"re(hvs\.[A-Za-z0-9_-]{24,})re", "hvs."},
      {"vault-batch-token", Critical, 0, R"re(hvb\.[A-Za-z0-9_-]{24,})re", "hvb."},
      {"terraform-cloud-token", Critical, 0, R"re(TFC-[A-Za-z0-9]{14,})re", "TFC-"},
      {"digitalocean-pat", Critical, 0, R"re(dop_v1_[a-f0-9]{64})re", "dop_v1_"},
      {"circleci-token", High, 0, R"re(CCIPAT_[A-Za-z0-9]{40,})re", "CCIPAT_"},
      {"mailgun-api-key", High, 0, R"re(\bkey-[a-f0-9]{32}\b)re", "key-"},
      {"postmark-server-token", High, 1,
       R"re((?i)(?:POSTMARK[._-]?(?:SERVER[._-]?)?(?:API[._-]?)?TOKEN|X-Postmark-Server-Token)\s*[=:]\s*([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}))re",
       "postmark|x-postmark-server-token"},
      {"supabase-pat", Critical, 0, R"re(sbp_[a-f0-9]{40})re", "sbp_"},
      {"supabase-service-role", Critical, 1,
       R"re((?i)SUPABASE[._-]?(?:SERVICE[._-]?ROLE[._-]?)?KEY\s*[=:]\s*(eyJ[A-Za-z0-9_-]{30,}\.[A-Za-z0-9_-]{30,}\.[A-Za-z0-9_-]{27,}))re",
       "supabase"},
      {"pinecone-api-key", Critical, 0, R"re(pcsk_[A-Za-z0-9_]{40,})re", "pcsk_"},
      {"elevenlabs-api-key", High, 1,
       R"re((?i)(?:ELEVENLABS[._-]?(?:API[._-]?)?KEY|XI_API_KEY)\s*[=:]\s*([a-f0-9]{32}))re",
       "elevenlabs|xi_api_key"},
      {"openai-api-key-env", Critical, 1,
       R"re((?i)(?:OPENAI[._-]?API[._-]?KEY)\s*[=:]\s*(sk-(?:proj-|svcacct-)?[A-Za-z0-9\-_]{20,}))re",
       "openai"},
      {"anthropic-api-key-env", Critical, 1,
       R"re((?i)(?:ANTHROPIC[._-]?API[._-]?KEY)\s*[=:]\s*(sk-ant-(?:api03-)?[A-Za-z0-9\-_]{16,}))re",
       "anthropic"},
      {"python-llm-key-assignment", Critical, 0,
       R"re((?i)\b(?:openai|anthropic|azure_openai|mistral|cohere|groq|together|huggingface|hf|replicate|perplexity|xai|langsmith|pinecone|weaviate)[._-]?(?:api[._-]?)?(?:key|token|secret)\b\s*=\s*["'][^"'\n]{16,}["'])re",
       "openai|anthropic|azure_openai|mistral|cohere|groq|together|huggingface|hf|replicate|"
       "perplexity|xai|langsmith|pinecone|weaviate"},
      {"python-dotenv-llm-key", Critical, 0,
       R"re((?im)^\s*(?:OPENAI|ANTHROPIC|AZURE_OPENAI|MISTRAL|COHERE|GROQ|TOGETHER|HUGGINGFACE|HF|REPLICATE|PERPLEXITY|XAI|LANGSMITH|PINECONE|WEAVIATE)[A-Z0-9_]*_(?:API_)?(?:KEY|TOKEN|SECRET)\s*=\s*[^\s#]{16,}\s*$)re",
       "openai|anthropic|azure_openai|mistral|cohere|groq|together|huggingface|hf|replicate|"
       "perplexity|xai|langsmith|pinecone|weaviate",
       kLine},
      {"langsmith-api-key-env", Critical, 1,
       R"re((?i)\b(?:LANGSMITH|LANGCHAIN)[A-Z0-9_]*_(?:API_)?KEY\s*[=:]\s*([A-Za-z0-9_\-]{20,}))re",
       "langsmith|langchain"},
      {"python-os-environ-secret", High, 0,
       R"re((?i)\bos\.environ\[\s*["'][A-Z0-9_]*(?:API_)?(?:KEY|TOKEN|SECRET)[A-Z0-9_]*["']\s*\]\s*=\s*["'][^"'\n]{12,}["'])re",
       "os.environ["},
      {"python-openai-client-inline-key", Critical, 0,
       R"re((?i)\bOpenAI\s*\(\s*api_key\s*=\s*["'][^"'\n]{16,}["'])re", "openai"},
      {"python-anthropic-client-inline-key", Critical, 0,
       R"re((?i)\bAnthropic\s*\(\s*api_key\s*=\s*["'][^"'\n]{16,}["'])re", "anthropic"},
      {"vertex-private-key-json", Critical, 0,
       R"re("private_key"\s*:\s*"-----BEGIN PRIVATE KEY-----)re", "\"private_key\""},
      {"aws-bedrock-access-key-env", Critical, 1,
       R"re((?i)\bAWS_ACCESS_KEY_ID\s*[=:]\s*((?:AKIA|ASIA)[A-Z0-9]{16}))re", "aws_access_key_id"},
      {"aws-bedrock-secret-key-env", Critical, 1,
       R"re((?i)\bAWS_SECRET_ACCESS_KEY\s*[=:]\s*([A-Za-z0-9/+=]{40}))re", "aws_secret_access_key"},
      {"streamlit-secrets-llm-key", Critical, 0,
       R"re((?i)\b(?:openai|anthropic|langsmith|cohere|mistral|groq|together|huggingface|replicate|perplexity|xai)[._-]?(?:api[._-]?)?(?:key|token|secret)\s*=\s*["'][^"'\n]{16,}["'])re",
       "openai|anthropic|langsmith|cohere|mistral|groq|together|huggingface|replicate|"
       "perplexity|xai"},
      {"slack-signing-secret", High, 1,
       R"re((?i)(?:SLACK_SIGNING_SECRET|slack[._-]?signing[._-]?secret)\s*[=:]\s*([a-f0-9]{32}))re",
       "slack"},
      {"slack-app-token", High, 0, R"re(xapp-[0-9]-[A-Z0-9]+-[0-9]+-[a-f0-9]{64})re", "xapp-"},
      {"twilio-auth-token", Critical, 1,
       R"re((?i)TWILIO[._-]?AUTH[._-]?TOKEN\s*[=:]\s*([a-f0-9]{32}))re", "twilio"},
      {"discord-bot-token", High, 1,
       R"re((?i)(?:discord[._-]?(?:bot[._-]?)?token|DISCORD_TOKEN)\s*[=:]\s*([A-Za-z0-9_-]{24,26}\.[A-Za-z0-9_-]{6}\.[A-Za-z0-9_-]{27,}))re",
       "discord"},
      {"telegram-bot-token", High, 0, R"re([0-9]{8,12}:[A-Za-z0-9_-]{35})re",
       "0:|1:|2:|3:|4:|5:|6:|7:|8:|9:", kDigits},
      {"notion-integration-token", High, 0, R"re(secret_[A-Za-z0-9]{43})re", "secret_"},
      {"notion-oauth-token", High, 0, R"re(ntn_[A-Za-z0-9]{40,})re", "ntn_"},
      {"gcp-service-account", Critical, 0, R"re("type"\s*:\s*"service_account")re", "\"type\""},
  };
  return table;
}

std::vector<Rule> compile() {
  std::vector<Rule> rules;
  RE2::Options options;  // UTF-8, leftmost-first, case-sensitive unless (?i)
  options.set_log_errors(false);
  for (const RuleDef& def : buildTable()) {
    auto re = std::make_unique<RE2>(re2::StringPiece(def.pattern.data(), def.pattern.size()),
                                    options);
    if (!re->ok()) continue;
    bool fold = def.pattern.starts_with("(?i");
    rules.push_back(Rule{&def, std::string(def.id), std::move(re), def.secret_group,
                         ConfidenceOf(def.severity), fold});
  }
  return rules;
}

}  // namespace

double ConfidenceOf(Severity severity) {
  switch (severity) {
    case Severity::Critical: return 1.0;
    case Severity::High: return 0.9;
    case Severity::Medium: return 0.75;
    case Severity::Low: return 0.6;
    case Severity::Warning: return 0.5;
  }
  return 0.0;
}

const std::vector<RuleDef>& RuleTable() { return buildTable(); }

const std::vector<Rule>& Rules() {
  static const std::vector<Rule> rules = compile();
  return rules;
}

}  // namespace sv::detector
