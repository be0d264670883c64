#include "detector/rules.hpp"

namespace sv::detector {

namespace {

using enum Severity;

// Vendor prefixes and host names are the vendors' published ones. The
// prefilter database is generated from this table at build time.
const std::vector<RuleDef>& buildTable() {
  static const std::vector<RuleDef> table = {
      {"aws-access-key", Critical, 0,
       R"re((?:A3T[A-Z0-9]|AKIA|ASIA|AGPA|AIDA|AROA|AIPA|ANPA|ANVA)[A-Z0-9]{16})re"},
      {"aws-secret-key", Critical, 2,
       R"re((?i)aws[_\-\s\.]{0,5}secret[_\-\s\.]{0,5}(access[_\-\s\.]{0,5})?key["'\s]*[:=]["'\s]*([A-Za-z0-9+/]{40}))re"},
      {"github-pat", Critical, 0, R"re((?:ghp|gho|ghu|ghs|ghr)_[A-Za-z0-9_]{36,255})re"},
      {"github-fine-grained-pat", Critical, 0, R"re(github_pat_[A-Za-z0-9_]{82})re"},
      {"gitlab-pat", Critical, 0, R"re(glpat-[A-Za-z0-9\-]{20})re"},
      {"google-api-key", High, 0, R"re(AIza[0-9A-Za-z\-_]{35})re"},
      {"google-oauth-client", High, 0, R"re(GOCSPX-[A-Za-z0-9\-_]{28})re"},
      {"stripe-secret", Critical, 0, R"re(sk_(?:live|test)_[A-Za-z0-9]{24,})re"},
      {"stripe-publishable", Low, 0, R"re(pk_(?:live|test)_[A-Za-z0-9]{24,})re"},
      {"slack-token", High, 0, R"re(xox[baprs]-([0-9a-zA-Z]{10,48}))re"},
      {"slack-webhook", High, 0,
       R"re(https://hooks\.slack\.com/services/T[A-Z0-9]+/B[A-Z0-9]+/[A-Za-z0-9]+)re"},
      {"sendgrid-api", High, 0, R"re(SG\.[A-Za-z0-9\-_]{22}\.[A-Za-z0-9\-_]{43})re"},
      {"twilio-account-sid", High, 0, R"re(AC[a-z0-9]{32})re"},
      {"jwt-token", Medium, 0, R"re(eyJ[A-Za-z0-9\-_=]+\.[A-Za-z0-9\-_=]+\.?[A-Za-z0-9\-_.+/=]*)re"},
      {"private-key-header", Critical, 0,
       R"re(-----BEGIN (?:RSA |EC |DSA |OPENSSH )?PRIVATE KEY(?: BLOCK)?-----)re"},
      {"generic-secret", Medium, 2,
       R"re((?i)(secret|password|passwd|pwd|api[_-]?key|auth[_-]?token|access[_-]?token)["'\s]*[:=]["'\s]+([A-Za-z0-9!@#$%^&*()\-_+=]{16,}))re"},
      {"npm-token", High, 0, R"re(npm_[A-Za-z0-9]{36})re"},
      {"docker-hub-pat", High, 0, R"re(dckr_pat_[A-Za-z0-9\-_]{27})re"},
      {"openai-api-key", Critical, 0,
       R"re(sk-(?:proj-|svcacct-)?[A-Za-z0-9\-_]{32,}T3BlbkFJ[A-Za-z0-9\-_]{20,})re"},
      {"openai-api-key-new", Critical, 0, R"re(sk-proj-[A-Za-z0-9\-_]{50,})re"},
      {"anthropic-api-key", Critical, 0, R"re(sk-ant-(?:api03-)?[A-Za-z0-9\-_]{32,})re"},
      {"cohere-api-key", Critical, 1,
       R"re((?i)(?:cohere[._-]?(?:api[._-]?)?key|CO_API_KEY)\s*[=:]\s*([A-Za-z0-9]{40}))re"},
      {"mistral-api-key", Critical, 1,
       R"re((?i)(?:mistral[._-]?(?:api[._-]?)?key|MISTRAL_API_KEY)\s*[=:]\s*([A-Za-z0-9]{32}))re"},
      {"huggingface-token", High, 0, R"re(hf_[A-Za-z0-9]{32,})re"},
      {"huggingface-token-env", High, 1,
       R"re((?i)(?:HUGGING_FACE|HUGGINGFACE)[._-]?(?:HUB[._-]?)?TOKEN\s*[=:]\s*([A-Za-z0-9_\-]{20,}))re"},
      {"replicate-api-key", High, 0, R"re(r8_[A-Za-z0-9]{32,})re"},
      {"together-ai-key", Critical, 1,
       R"re((?i)TOGETHER[._-]?API[._-]?KEY\s*[=:]\s*([A-Za-z0-9]{64}))re"},
      {"perplexity-api-key", High, 0, R"re(pplx-[A-Za-z0-9]{48})re"},
      {"groq-api-key", High, 0, R"re(gsk_[A-Za-z0-9]{52})re"},
      {"xai-api-key", Critical, 0, R"re(xai-[A-Za-z0-9]{32,})re"},
      {"azure-openai-key", Critical, 1,
       R"re((?i)(?:AZURE[._-]?OPENAI[._-]?(?:API[._-]?)?KEY)\s*[=:]\s*([a-f0-9]{32}))re"},
      {"stability-ai-key", High, 0, R"re(sk-[A-Za-z0-9]{48}\b)re"},
      {"azure-tenant-id", Medium, 1,
       R"re((?i)(?:tenant[_-]?id|AZURE_TENANT_ID|tenantId)\s*[=:]\s*([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}))re"},
      {"azure-client-id", Medium, 1,
       R"re((?i)(?:client[_-]?id|app[_-]?id|AZURE_CLIENT_ID|clientId|applicationId)\s*[=:]\s*([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}))re"},
      {"azure-client-secret", Critical, 1,
       R"re((?i)(?:client[_-]?secret|AZURE_CLIENT_SECRET|clientSecret)\s*[=:]\s*([A-Za-z0-9~._\-]{34,}))re"},
      {"azure-subscription-key", Critical, 1,
       R"re((?i)(?:Ocp-Apim-Subscription-Key|subscription[_-]?key|APIM[_-]?KEY)\s*[=:]\s*([a-f0-9]{32}))re"},
      {"azure-storage-account-key", Critical, 1,
       R"re((?i)(?:AccountKey|AZURE_STORAGE_KEY|storageAccountKey)\s*[=:]\s*([A-Za-z0-9+/]{86}==))re"},
      {"azure-storage-connection-string", Critical, 0,
       R"re(DefaultEndpointsProtocol=https?;AccountName=[^;]+;AccountKey=[A-Za-z0-9+/]{86}==[^;]*)re"},
      {"azure-sas-token", Critical, 0,
       R"re((?:sv|sig|se|sp)=[A-Za-z0-9%+/=&\-]{8,}(?:&(?:sv|sig|se|sp|spr|srt|ss)=[A-Za-z0-9%+/=&\-]{4,}){3,})re"},
      {"azure-function-key", High, 1,
       R"re((?i)(?:x-functions-key|AZURE_FUNCTION_KEY|functionKey)\s*[=:]\s*([A-Za-z0-9/+]{40,}={0,2}))re"},
      {"azure-service-bus-connstr", Critical, 0,
       R"re(Endpoint=sb://[^;]+\.servicebus\.windows\.net/;SharedAccessKeyName=[^;]+;SharedAccessKey=[A-Za-z0-9+/]{43}=)re"},
      {"azure-eventhub-connstr", Critical, 0,
       R"re(Endpoint=sb://[^;]+\.servicebus\.windows\.net/;SharedAccessKeyName=[^;]+;SharedAccessKey=[A-Za-z0-9+/]{43}=;EntityPath=[^\s]+)re"},
      {"azure-cosmosdb-key", Critical, 1,
       R"re((?i)(?:cosmos[._-]?(?:db[._-]?)?(?:account[._-]?)?key|COSMOS_KEY)\s*[=:]\s*([A-Za-z0-9+/]{86}==))re"},
      {"azure-search-admin-key", Critical, 1,
       R"re((?i)(?:search[._-]?(?:admin[._-]?)?key|AZURE_SEARCH_KEY)\s*[=:]\s*([A-Za-z0-9]{32}))re"},
      {"azure-cognitive-key", Critical, 1,
       R"re((?i)(?:cognitive[._-]?(?:services[._-]?)?key|AZURE_COGNITIVE_KEY)\s*[=:]\s*([a-f0-9]{32}))re"},
      {"azure-iot-hub-connstr", Critical, 0,
       R"re(HostName=[^;]+\.azure-devices\.net;SharedAccessKeyName=[^;]+;SharedAccessKey=[A-Za-z0-9+/]{43}=)re"},
      {"sharepoint-client-secret", Critical, 1,
       R"re((?i)(?:SharePoint|SPO|M365)[._-]?(?:client[._-]?)?secret\s*[=:]\s*([A-Za-z0-9+/]{32,}={0,2}))re"},
      {"graph-api-client-secret", Critical, 1,
       R"re((?i)(?:graph[._-]?(?:api[._-]?)?(?:client[._-]?)?secret|MS_GRAPH_SECRET)\s*[=:]\s*([A-Za-z0-9~._\-]{34,}))re"},
      {"teams-webhook", High, 0,
       R"re(https://[a-zA-Z0-9\-]+\.webhook\.office\.com/webhookb2/[A-Za-z0-9\-@]+/IncomingWebhook/[A-Za-z0-9]+/[A-Za-z0-9\-]+)re"},
      {"power-automate-shared-key", High, 1,
       R"re((?i)(?:LogicApp|PowerAutomate|flow)[._-]?(?:shared[._-]?)?(?:access[._-]?)?key\s*[=:]\s*([A-Za-z0-9+/]{40,}={0,2}))re"},
      {"firebase-private-key", Critical, 1,
       R"re((?i)(?:firebase|FIREBASE)[._-]?(?:admin[._-]?)?(?:private[._-]?)?key[._-]?(?:id)?\s*[=:]\s*([A-Za-z0-9]{40}))re"},
      {"mapbox-public-token", Low, 0, R"re(pk\.eyJ[A-Za-z0-9\-_=]+\.[A-Za-z0-9\-_=]+)re"},
      {"mapbox-secret-token", High, 0, R"re(sk\.eyJ[A-Za-z0-9\-_=]+\.[A-Za-z0-9\-_=]+)re"},
      {"sentry-dsn", Medium, 0, R"re(https://[a-f0-9]{32}@[a-z0-9\-]+\.ingest\.sentry\.io/\d+)re"},
      {"contentful-pat", High, 0, R"re(CFPAT-[A-Za-z0-9\-_]{43})re"},
      {"shopify-pat", Critical, 0, R"re(shpat_[A-Fa-f0-9]{32})re"},
      {"shopify-shared-secret", Critical, 0, R"re(shpss_[A-Fa-f0-9]{32})re"},
      {"shopify-custom-app", Critical, 0, R"re(shpca_[A-Fa-f0-9]{32})re"},
      {"shopify-private-app", Critical, 0, R"re(shppa_[A-Fa-f0-9]{32})re"},
      {"algolia-admin-key", Critical, 1,
       R"re((?i)(?:algolia[._-]?(?:admin[._-]?)?(?:api[._-]?)?key|ALGOLIA_ADMIN_KEY)\s*[=:]["'\s]*([a-f0-9]{32}))re"},
      {"linear-api-key", High, 0, R"re(lin_api_[A-Za-z0-9]{40})re"},
      {"postman-api-key", High, 0, R"re(PMAK-[A-Za-z0-9\-]{58,})re"},
      {"planetscale-token", High, 0, R"re(pscale_tkn_[A-Za-z0-9\-_]{43})re"},
      {"cloudflare-api-token", High, 1,
       R"re((?i)(?:CF[._-]?API[._-]?TOKEN|CLOUDFLARE[._-]?(?:API[._-]?)?TOKEN)\s*[=:]\s*([A-Za-z0-9\-_]{40}))re"},
      {"cloudflare-api-key", Critical, 1,
       R"re((?i)(?:CF[._-]?API[._-]?KEY|CLOUDFLARE[._-]?(?:API[._-]?)?KEY)\s*[=:]\s*([a-f0-9]{37}))re"},
      {"db-postgres-url", Critical, 0, R"re(postgres(?:ql)?://[^:@\s]+:[^:@\s]+@[^/\s]+/\S+)re"},
      {"db-mysql-url", Critical, 0, R"re(mysql(?:2)?://[^:@\s]+:[^:@\s]+@[^/\s]+/\S+)re"},
      {"db-mongodb-url", Critical, 0, R"re(mongodb(?:\+srv)?://[^:@\s]+:[^:@\s]+@[^/\s]+(?:/\S*)?)re"},
      {"db-redis-url", High, 0, R"re(rediss?://(?:[^:@\s]+:)[^@\s]+@[^/\s]+(?:/\d+)?)re"},
      {"db-mssql-connstr", Critical, 1,
       R"re((?i)(?:Server|Data Source)=[^;]+;[^;]*(?:Password|PWD)=([^;]+))re"},
      {"db-elasticsearch-url", High, 0,
       R"re(https?://[^:@\s]+:[^:@\s]+@[^/\s]*(?:920[0-9]|930[0-9])[^\s]*)re"},
      {"db-amqp-url", High, 0, R"re(amqps?://[^:@\s]+:[^:@\s]+@[^/\s]+)re"},
      {"db-generic-password", High, 0,
       R"re((?i)(?:db|database)[_\-\.]?(?:password|passwd|pwd)\s*[=:]\s*[^\s"']{8,})re"},
      {"db-jdbc-url", Critical, 0, R"re(jdbc:[a-z0-9]+://[^:@\s]*:[^@\s]+@[^\s]+)re"},
      {"otel-endpoint-with-auth", High, 0,
       R"re(https?://[^:@\s]+:[^:@\s]+@[^\s]*(?:4317|4318|otlp|otel|opentelemetry)[^\s]*)re"},
      {"otel-exporter-headers", High, 0,
       R"re((?i)OTEL_EXPORTER_OTLP_HEADERS\s*=\s*[^\n]*(?:api[_-]?key|authorization|x-honeycomb-team)=[A-Za-z0-9\-_+/=]{12,})re"},
      {"honeycomb-api-key", High, 1,
       R"re((?i)(?:x-honeycomb-team|honeycomb[._-]?(?:api[._-]?)?key)\s*[=:]\s*([A-Za-z0-9]{22,}))re"},
      {"datadog-api-key", High, 1,
       R"re((?i)(?:DD_API_KEY|datadog[._-]?api[._-]?key)\s*[=:]\s*([a-f0-9]{32}))re"},
      {"newrelic-license-key", High, 1,
       R"re((?i)(?:NEW_RELIC_LICENSE_KEY|newrelic[._-]?license[._-]?key)\s*[=:]\s*([A-Za-z0-9]{40}))re"},
      {"grafana-service-account", High, 0, R"re(glsa_[A-Za-z0-9]{32}_[A-Fa-f0-9]{8})re"},
      {"lightstep-token", High, 1,
       R"re((?i)(?:x-lightstep-access-token|lightstep[._-]?token)\s*[=:]\s*([A-Za-z0-9\-_]{20,}))re"},
      {"http-bearer-header", High, 1,
       R"re((?i)(?:Authorization|auth)\s*[:=]\s*Bearer\s+([A-Za-z0-9\-_=+/.]{16,}))re"},
      {"http-bearer-env", High, 1, R"re((?i)BEARER[_-]?TOKEN\s*[=:]\s*([A-Za-z0-9\-_=+/.]{16,}))re"},
      {"http-bearer-curl", High, 1,
       R"re((?i)curl\s+[^\n]*-H\s+"Authorization:\s*Bearer\s+([A-Za-z0-9\-_=+/.]{16,})")re"},
      {"vault-service-token", Critical, 0, R"re(hvs\.[A-Za-z0-9_-]{24,})re"},
      {"vault-batch-token", Critical, 0, R"re(hvb\.[A-Za-z0-9_-]{24,})re"},
      {"terraform-cloud-token", Critical, 0, R"re(TFC-[A-Za-z0-9]{14,})re"},
      {"digitalocean-pat", Critical, 0, R"re(dop_v1_[a-f0-9]{64})re"},
      {"circleci-token", High, 0, R"re(CCIPAT_[A-Za-z0-9]{40,})re"},
      {"mailgun-api-key", High, 0, R"re(\bkey-[a-f0-9]{32}\b)re"},
      {"postmark-server-token", High, 1,
       R"re((?i)(?:POSTMARK[._-]?(?:SERVER[._-]?)?(?:API[._-]?)?TOKEN|X-Postmark-Server-Token)\s*[=:]\s*([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}))re"},
      {"supabase-pat", Critical, 0, R"re(sbp_[a-f0-9]{40})re"},
      {"supabase-service-role", Critical, 1,
       R"re((?i)SUPABASE[._-]?(?:SERVICE[._-]?ROLE[._-]?)?KEY\s*[=:]\s*(eyJ[A-Za-z0-9_-]{30,}\.[A-Za-z0-9_-]{30,}\.[A-Za-z0-9_-]{27,}))re"},
      {"pinecone-api-key", Critical, 0, R"re(pcsk_[A-Za-z0-9_]{40,})re"},
      {"elevenlabs-api-key", High, 1,
       R"re((?i)(?:ELEVENLABS[._-]?(?:API[._-]?)?KEY|XI_API_KEY)\s*[=:]\s*([a-f0-9]{32}))re"},
      {"openai-api-key-env", Critical, 1,
       R"re((?i)(?:OPENAI[._-]?API[._-]?KEY)\s*[=:]\s*(sk-(?:proj-|svcacct-)?[A-Za-z0-9\-_]{20,}))re"},
      {"anthropic-api-key-env", Critical, 1,
       R"re((?i)(?:ANTHROPIC[._-]?API[._-]?KEY)\s*[=:]\s*(sk-ant-(?:api03-)?[A-Za-z0-9\-_]{16,}))re"},
      {"python-llm-key-assignment", Critical, 0,
       R"re((?i)\b(?:openai|anthropic|azure_openai|mistral|cohere|groq|together|huggingface|hf|replicate|perplexity|xai|langsmith|pinecone|weaviate)[._-]?(?:api[._-]?)?(?:key|token|secret)\b\s*=\s*["'][^"'\n]{16,}["'])re"},
      {"python-dotenv-llm-key", Critical, 0,
       R"re((?im)^\s*(?:OPENAI|ANTHROPIC|AZURE_OPENAI|MISTRAL|COHERE|GROQ|TOGETHER|HUGGINGFACE|HF|REPLICATE|PERPLEXITY|XAI|LANGSMITH|PINECONE|WEAVIATE)[A-Z0-9_]*_(?:API_)?(?:KEY|TOKEN|SECRET)\s*=\s*[^\s#]{16,}\s*$)re"},
      {"langsmith-api-key-env", Critical, 1,
       R"re((?i)\b(?:LANGSMITH|LANGCHAIN)[A-Z0-9_]*_(?:API_)?KEY\s*[=:]\s*([A-Za-z0-9_\-]{20,}))re"},
      {"python-os-environ-secret", High, 0,
       R"re((?i)\bos\.environ\[\s*["'][A-Z0-9_]*(?:API_)?(?:KEY|TOKEN|SECRET)[A-Z0-9_]*["']\s*\]\s*=\s*["'][^"'\n]{12,}["'])re"},
      {"python-openai-client-inline-key", Critical, 0,
       R"re((?i)\bOpenAI\s*\(\s*api_key\s*=\s*["'][^"'\n]{16,}["'])re"},
      {"python-anthropic-client-inline-key", Critical, 0,
       R"re((?i)\bAnthropic\s*\(\s*api_key\s*=\s*["'][^"'\n]{16,}["'])re"},
      {"vertex-private-key-json", Critical, 0,
       R"re("private_key"\s*:\s*"-----BEGIN PRIVATE KEY-----)re"},
      {"aws-bedrock-access-key-env", Critical, 1,
       R"re((?i)\bAWS_ACCESS_KEY_ID\s*[=:]\s*((?:AKIA|ASIA)[A-Z0-9]{16}))re"},
      {"aws-bedrock-secret-key-env", Critical, 1,
       R"re((?i)\bAWS_SECRET_ACCESS_KEY\s*[=:]\s*([A-Za-z0-9/+=]{40}))re"},
      {"streamlit-secrets-llm-key", Critical, 0,
       R"re((?i)\b(?:openai|anthropic|langsmith|cohere|mistral|groq|together|huggingface|replicate|perplexity|xai)[._-]?(?:api[._-]?)?(?:key|token|secret)\s*=\s*["'][^"'\n]{16,}["'])re"},
      {"slack-signing-secret", High, 1,
       R"re((?i)(?:SLACK_SIGNING_SECRET|slack[._-]?signing[._-]?secret)\s*[=:]\s*([a-f0-9]{32}))re"},
      {"slack-app-token", High, 0, R"re(xapp-[0-9]-[A-Z0-9]+-[0-9]+-[a-f0-9]{64})re"},
      {"twilio-auth-token", Critical, 1,
       R"re((?i)TWILIO[._-]?AUTH[._-]?TOKEN\s*[=:]\s*([a-f0-9]{32}))re"},
      {"discord-bot-token", High, 1,
       R"re((?i)(?:discord[._-]?(?:bot[._-]?)?token|DISCORD_TOKEN)\s*[=:]\s*([A-Za-z0-9_-]{24,26}\.[A-Za-z0-9_-]{6}\.[A-Za-z0-9_-]{27,}))re"},
      {"telegram-bot-token", High, 0, R"re([0-9]{8,12}:[A-Za-z0-9_-]{35})re"},
      {"notion-integration-token", High, 0, R"re(secret_[A-Za-z0-9]{43})re"},
      {"notion-oauth-token", High, 0, R"re(ntn_[A-Za-z0-9]{40,})re"},
      {"gcp-service-account", Critical, 0, R"re("type"\s*:\s*"service_account")re"},
  };
  return table;
}

std::vector<Rule> compile() {
  std::vector<Rule> rules;
  for (const RuleDef& def : buildTable()) {
    bool fold = def.pattern.starts_with("(?i");
    rules.push_back(Rule{&def, std::string(def.id), LazyPattern(def.pattern), def.secret_group,
                         ConfidenceOf(def.severity), fold});
  }
  return rules;
}

}  // namespace

LazyPattern::LazyPattern(std::string_view pattern) : state_(std::make_unique<State>()) {
  state_->pattern = pattern;
}

const RE2& LazyPattern::operator*() const {
  std::call_once(state_->once, [this] {
    RE2::Options options;  // UTF-8, leftmost-first, case-sensitive unless (?i)
    options.set_log_errors(false);
    state_->re = std::make_unique<RE2>(re2::StringPiece(state_->pattern.data(), state_->pattern.size()), options);
  });
  return *state_->re;
}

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

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::Critical: return "CRITICAL";
    case Severity::High: return "HIGH";
    case Severity::Medium: return "MEDIUM";
    case Severity::Low: return "LOW";
    case Severity::Warning: return "WARNING";
  }
  return "LOW";
}

const std::vector<RuleDef>& RuleTable() { return buildTable(); }

const std::vector<Rule>& Rules() {
  static const std::vector<Rule> rules = compile();
  return rules;
}

}  // namespace sv::detector
