region = "eu-west-1"
tags = {
  team-name = "core"
  env       = "prod"
}
nested = {
  inner = { a = 1 }
}
count = 3
