<?xml version="1.0" encoding="UTF-8"?>
<!-- The description markup every page kind shares: paragraphs, line breaks, bold, the inline
     object, message, attribute and argument names, and links between pages. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:template match="p"><p class="bodytext"><xsl:apply-templates/></p></xsl:template>
	<xsl:template match="br"><br/></xsl:template>
	<xsl:template match="b"><b><xsl:apply-templates/></b></xsl:template>
	<xsl:template match="o"><span class="o"><xsl:apply-templates/></span></xsl:template>
	<xsl:template match="m"><span class="m"><xsl:apply-templates/></span></xsl:template>
	<xsl:template match="at"><span class="at"><xsl:apply-templates/></span></xsl:template>
	<xsl:template match="ar"><span class="ar"><xsl:apply-templates/></span></xsl:template>
	<xsl:template match="link">
		<xsl:variable name="suffix">
			<xsl:choose>
				<xsl:when test="@type = 'refpage'">.noxref.xml</xsl:when>
				<xsl:when test="@type = 'tutorial'">.noxtut.xml</xsl:when>
				<xsl:otherwise>.noxvig.xml</xsl:otherwise>
			</xsl:choose>
		</xsl:variable>
		<a href="nox:showdoc/{@name}{$suffix}"><xsl:apply-templates/></a>
	</xsl:template>
	<xsl:template match="discussion"><div class="bodytext"><xsl:apply-templates/></div></xsl:template>
</xsl:stylesheet>
